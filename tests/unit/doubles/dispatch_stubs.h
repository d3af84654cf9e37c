// The Tablet PC automation interfaces derive from IDispatch on Windows and
// from IUnknown in the Linux contract; doubles implement them for both with
// this in their class body. Nothing in inkprobe calls through IDispatch.
#pragma once

#ifdef _WIN32
#define TEST_DISPATCH_NOT_IMPLEMENTED                                                                       \
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }                        \
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }           \
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override                \
    {                                                                                                       \
        return E_NOTIMPL;                                                                                   \
    }                                                                                                       \
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) \
        override                                                                                            \
    {                                                                                                       \
        return E_NOTIMPL;                                                                                   \
    }
#else
#define TEST_DISPATCH_NOT_IMPLEMENTED
#endif
