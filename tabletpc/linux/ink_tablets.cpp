#include "tabletpc/linux/ink_tablets.h"

#include <iostream>
#include <new>

#include "winapi_linux/com/com_object.h"
#include "winapi_linux/com_registry.h"
#include "tabletpc/linux/ink_tablet.h"

namespace tabletpc {

namespace {

class ink_tablets final : public winapi_linux::com::com_object<IInkTablets> {
public:
    // Takes over one reference to each tablet.
    explicit ink_tablets(std::vector<IInkTablet*> tablets) : m_tablets(std::move(tablets)) {}

    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override
    {
        if (count == nullptr)
            return E_POINTER;
        *count = static_cast<LONG>(m_tablets.size());
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Item(LONG index, IInkTablet** tablet) override
    {
        if (tablet == nullptr)
            return E_POINTER;
        if (index < 0 || static_cast<std::size_t>(index) >= m_tablets.size()) {
            *tablet = nullptr;
            return E_INVALIDARG;
        }
        return hand_out(m_tablets[static_cast<std::size_t>(index)], tablet);
    }

    // The first pen, else the first tablet of any kind.
    HRESULT STDMETHODCALLTYPE get_DefaultTablet(IInkTablet** tablet) override
    {
        if (tablet == nullptr)
            return E_POINTER;
        for (IInkTablet* candidate : m_tablets) {
            const tablet_device* device = device_of(candidate);
            if (device != nullptr && device->kind == TDK_Pen)
                return hand_out(candidate, tablet);
        }
        if (!m_tablets.empty())
            return hand_out(m_tablets.front(), tablet);
        *tablet = nullptr;
        return TPC_E_NO_DEFAULT_TABLET;
    }

private:
    ~ink_tablets() override
    {
        for (IInkTablet* tablet : m_tablets)
            tablet->Release();
    }

    static HRESULT hand_out(IInkTablet* source, IInkTablet** tablet)
    {
        source->AddRef();
        *tablet = source;
        return S_OK;
    }

    const std::vector<IInkTablet*> m_tablets;
};

HRESULT create_from_discovery(REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    try {
        return create_ink_tablets(discover_tablets(std::cerr), riid, object);
    } catch (const std::bad_alloc&) {
        *object = nullptr;
        return E_OUTOFMEMORY;
    }
}

const bool g_registered = winapi_linux::com::register_class(CLSID_InkTablets, create_from_discovery);

}  // namespace

HRESULT create_ink_tablets(std::vector<tablet_device> devices, REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    std::vector<IInkTablet*> tablets;
    ink_tablets* collection = nullptr;
    try {
        tablets.reserve(devices.size());
        for (tablet_device& device : devices) {
            IInkTablet* tablet = nullptr;
            const HRESULT hr = create_ink_tablet(std::move(device), &tablet);
            if (FAILED(hr)) {
                for (IInkTablet* made : tablets)
                    made->Release();
                return hr;
            }
            tablets.push_back(tablet);
        }
        collection = new ink_tablets(std::move(tablets));
    } catch (const std::bad_alloc&) {
        for (IInkTablet* made : tablets)
            made->Release();
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = collection->QueryInterface(riid, object);
    collection->Release();
    return hr;
}

}  // namespace tabletpc
