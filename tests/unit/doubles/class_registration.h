// Makes a test double creatable through CoCreateInstance while the object
// lives: on Linux in the platform's class registry (putting back the class
// it replaces), on Windows as a registered class object of this process.
#pragma once

#include "winapi_linux/com/com_object.h"
#include "win32/system.h"

#ifndef _WIN32
#include "winapi_linux/com_registry.h"
#endif

// Creates a new object and hands out one reference to `riid` in `*object`.
using test_class_factory = HRESULT (*)(REFIID riid, void** object);

class scoped_class_registration {
public:
    scoped_class_registration(REFCLSID clsid, test_class_factory factory) : m_clsid(clsid)
    {
#ifdef _WIN32
        auto* class_object = new factory_object(factory);
        m_registered = CoRegisterClassObject(clsid, static_cast<IClassFactory*>(class_object), CLSCTX_INPROC_SERVER,
                                             REGCLS_MULTIPLEUSE, &m_cookie);
        class_object->Release();
#else
        m_previous = winapi_linux::com::registered_factory(clsid);
        winapi_linux::com::register_class(clsid, factory);
#endif
    }
    ~scoped_class_registration()
    {
#ifdef _WIN32
        unregister();
#else
        if (m_previous)
            winapi_linux::com::register_class(m_clsid, m_previous);
        else
            winapi_linux::com::unregister_class(m_clsid);
#endif
    }
    scoped_class_registration(const scoped_class_registration&) = delete;
    scoped_class_registration& operator=(const scoped_class_registration&) = delete;

    // Takes the double away before the object goes: the platform's own
    // class is back on Windows, none is there on Linux until the end.
    void unregister()
    {
#ifdef _WIN32
        if (SUCCEEDED(m_registered))
            CoRevokeClassObject(m_cookie);
        m_registered = E_FAIL;
#else
        winapi_linux::com::unregister_class(m_clsid);
#endif
    }

private:
#ifdef _WIN32
    class factory_object : public winapi_linux::com::com_object<IClassFactory> {
    public:
        explicit factory_object(test_class_factory factory) : m_factory(factory) {}
        HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override
        {
            if (outer != nullptr)
                return CLASS_E_NOAGGREGATION;
            return m_factory(riid, object);
        }
        HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    private:
        test_class_factory m_factory;
    };

    HRESULT m_registered = E_FAIL;
    DWORD m_cookie = 0;
#else
    winapi_linux::com::class_factory m_previous = nullptr;
#endif
    CLSID m_clsid;
};
