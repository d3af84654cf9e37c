// A tablet object that is not the Linux binding's own: it answers only
// IUnknown and IInkTablet, and knows nothing.
#pragma once

#include "tabletpc/tabletpc.h"

namespace doubles {

class foreign_ink_tablet final : public IInkTablet {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IInkTablet) {
            *object = static_cast<IInkTablet*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_PlugAndPlayId(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MaximumInputRectangle(IInkRectangle**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_HardwareCapabilities(TabletHardwareCapabilities*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsPacketPropertySupported(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyMetrics(BSTR, LONG*, LONG*, TabletPropertyMetricUnit*, float*) override
    {
        return E_NOTIMPL;
    }

    // Lives on the test's stack; the count only shows the balance.
    ULONG references = 1;
};

}  // namespace doubles
