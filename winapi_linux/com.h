// The COM runtime as inkprobe uses it: apartments, object creation,
// interface identity, BSTRs, the task allocator and the free-threaded
// marshaler.
#pragma once

#include "winapi_linux/guid.h"
#include "winapi_linux/win_types.h"

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;
};

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IMarshal = {0x00000003, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

PLATFORM_DECLARE_INTERFACE_ID(IUnknown, IID_IUnknown);

// Objects here never cross a process or apartment boundary, so the
// marshaling interface carries identity only.
struct IMarshal : IUnknown {
protected:
    ~IMarshal() = default;
};
PLATFORM_DECLARE_INTERFACE_ID(IMarshal, IID_IMarshal);

enum COINIT : DWORD {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
};

enum CLSCTX : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_ALL = 0x17,
};

// Apartments are per thread: a second open with the same model answers
// S_FALSE and needs its own CoUninitialize; another model is refused.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coinit);
void CoUninitialize();

// Creates a registered class; fails with CO_E_NOTINITIALIZED outside an
// apartment and REGDB_E_CLASSNOTREG for an unknown class.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, LPVOID* object);

LPVOID CoTaskMemAlloc(SIZE_T size);
void CoTaskMemFree(LPVOID block);

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

// Aggregates a marshaler into `outer`: `*marshaler` receives the inner
// unknown, which answers IMarshal on behalf of the outer object.
HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshaler);

LONG InterlockedIncrement(LONG volatile* value);
LONG InterlockedDecrement(LONG volatile* value);
