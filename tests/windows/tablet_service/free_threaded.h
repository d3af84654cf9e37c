// Stand-in objects answer IMarshal through the free-threaded marshaler, as
// the program's plugins do: registered as Apartment they are made in COM's
// host apartment and reach the program's apartment as they are, so that
// the session is shown to work with objects of another apartment. (Wine
// has no proxies for the Tablet PC interfaces.)
#pragma once

#include <mutex>

#include "win32/system.h"

template <class Base>
class free_threaded : public Base {
public:
    using Base::Base;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr || !IsEqualGUID(riid, IID_IMarshal))
            return Base::QueryInterface(riid, object);
        std::call_once(m_made, [this] {
            IUnknown* outer = nullptr;
            if (SUCCEEDED(Base::QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&outer)))) {
                CoCreateFreeThreadedMarshaler(outer, &m_marshaler);
                outer->Release();
            }
        });
        *object = nullptr;
        return m_marshaler != nullptr ? m_marshaler->QueryInterface(riid, object) : E_NOINTERFACE;
    }

protected:
    ~free_threaded() override
    {
        if (m_marshaler != nullptr)
            m_marshaler->Release();
    }

private:
    std::once_flag m_made;
    IUnknown* m_marshaler = nullptr;
};
