// A COM object that only counts references, for holder tests.
#pragma once

#include "win32/system.h"

struct ICounted : IUnknown {};
struct IOther : IUnknown {};
inline constexpr IID IID_ICounted = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
inline constexpr IID IID_IOther = {0x66666666, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
#if defined(_MSC_VER)
struct __declspec(uuid("11111111-2222-3333-4444-555555555555")) ICounted;
struct __declspec(uuid("66666666-2222-3333-4444-555555555555")) IOther;
#elif defined(_WIN32)
__CRT_UUID_DECL(ICounted, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55)
__CRT_UUID_DECL(IOther, 0x66666666, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55)
#else
PLATFORM_DECLARE_INTERFACE_ID(ICounted, IID_ICounted);
PLATFORM_DECLARE_INTERFACE_ID(IOther, IID_IOther);
#endif

class counted_object : public ICounted {
public:
    LONG count = 1;
    int releases = 0;
    bool answers_other = false;
    // Set while Release runs, to see what the holder points at meanwhile.
    void (*on_release)(counted_object*) = nullptr;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_ICounted || (answers_other && riid == IID_IOther)) {
            *object = static_cast<ICounted*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++count); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ++releases;
        if (on_release)
            on_release(this);
        return static_cast<ULONG>(--count);
    }
};
