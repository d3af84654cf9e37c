// IUnknown for the platform's own COM objects. Written against the COM
// headers alone, so the tests' doubles take it on Windows too.
#pragma once

#include <atomic>
#include <tuple>

// The system's COM headers on Windows, the stand-in's here; below the
// program's layers, so not through win32/system.h.
#ifdef _WIN32
#include <windows.h>
#include <unknwn.h>
#else
#include "winapi_linux/com.h"
#endif

namespace winapi_linux::com {

// Implements IUnknown for a class that implements `Interfaces...`: answers
// IUnknown and each of them by its interface id, counts references
// atomically and deletes the object with the last Release. Objects start
// with one reference, the creator's.
template <class... Interfaces>
class com_object : public Interfaces... {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = find_interface(riid);
        if (*object == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }

    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG remaining = --m_references;
        if (remaining == 0)
            final_release();
        return remaining;
    }

protected:
    com_object() = default;
    com_object(const com_object&) = delete;
    com_object& operator=(const com_object&) = delete;
    virtual ~com_object() = default;

    // Called when the last reference goes. An object whose own thread may
    // be running inside it at that moment overrides this to delete itself
    // once that thread is done.
    virtual void final_release() { delete this; }

    // The interface `riid` names, or null. A class that answers only some
    // of its interfaces, or more, overrides this.
    virtual void* find_interface(REFIID riid)
    {
        void* found = nullptr;
        ((found == nullptr && riid == id_of<Interfaces>() ? found = static_cast<Interfaces*>(this) : nullptr), ...);
        if (found == nullptr && riid == IID_IUnknown)
            found = static_cast<first_interface*>(this);
        return found;
    }

private:
    template <class Interface>
    static REFIID id_of()
    {
#ifdef _WIN32
        return __uuidof(Interface);
#else
        return ::interface_id<Interface>();
#endif
    }

    using first_interface = std::tuple_element_t<0, std::tuple<Interfaces...>>;

    std::atomic<ULONG> m_references{1};
};

}  // namespace winapi_linux::com
