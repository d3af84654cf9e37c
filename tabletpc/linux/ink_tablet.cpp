#include "tabletpc/linux/ink_tablet.h"

#include <cstdio>
#include <new>
#include <optional>

#include "winapi_linux/com/com_object.h"
#include "tabletpc/linux/display_text.h"
#include "tabletpc/linux/ink_rectangle.h"
#include "tabletpc/tablet_identity.h"

namespace tabletpc {

namespace {

// A COM property getter's answer: `value` into `out`, unless `out` is null.
template <class T, class V>
HRESULT handed_out(T* out, V value)
{
    if (out == nullptr)
        return E_POINTER;
    *out = value;
    return S_OK;
}

HRESULT allocate_text(const std::wstring& text, BSTR* out)
{
    *out = SysAllocString(text.c_str());
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The supported property named by `text`, or null.
const supported_property* named_property(const tablet_device& device, BSTR text)
{
    const std::optional<GUID> guid = parse_guid_text(text);
    if (!guid)
        return nullptr;
    const std::optional<packet_property> property = property_of(*guid);
    if (!property)
        return nullptr;
    return device.property(*property);
}

class ink_tablet final
    : public winapi_linux::com::com_object<IInkTablet, IInkTablet2, IInkTablet3, ITabletIdentity, tablet_device_source> {
public:
    explicit ink_tablet(tablet_device device) : m_device(std::move(device))
    {
        for (const auto& property : m_device.udev.input_properties) {
            m_udev_texts.push_back(property.first.c_str());
            m_udev_texts.push_back(property.second.c_str());
        }
        m_udev_texts.push_back(nullptr);
    }

    // ---- IInkTablet ----

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override
    {
        if (name == nullptr)
            return E_POINTER;
        return guarded([&] { return allocate_text(display_text(m_device.name), name); }, name);
    }

    HRESULT STDMETHODCALLTYPE get_PlugAndPlayId(BSTR* id) override
    {
        if (id == nullptr)
            return E_POINTER;
        // The kernel's modalias prefix.
        char text[32];
        std::snprintf(text, sizeof text, "input:b%04Xv%04Xp%04Xe%04X", m_device.id.bustype, m_device.id.vendor,
                      m_device.id.product, m_device.id.version);
        return guarded([&] { return allocate_text(display_text(text), id); }, id);
    }

    HRESULT STDMETHODCALLTYPE get_MaximumInputRectangle(IInkRectangle** rectangle) override
    {
        return create_ink_rectangle(m_device.maximum_input_rectangle, rectangle);
    }

    HRESULT STDMETHODCALLTYPE get_HardwareCapabilities(TabletHardwareCapabilities* capabilities) override
    {
        return handed_out(capabilities, static_cast<TabletHardwareCapabilities>(m_device.capabilities));
    }

    // An unknown or malformed GUID text is simply not supported.
    HRESULT STDMETHODCALLTYPE IsPacketPropertySupported(BSTR property, VARIANT_BOOL* supported) override
    {
        if (supported == nullptr)
            return E_POINTER;
        *supported = named_property(m_device, property) != nullptr ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetPropertyMetrics(BSTR property, LONG* minimum, LONG* maximum,
                                                 TabletPropertyMetricUnit* units, float* resolution) override
    {
        if (minimum == nullptr || maximum == nullptr || units == nullptr || resolution == nullptr)
            return E_POINTER;
        const supported_property* found = named_property(m_device, property);
        if (found == nullptr)
            return E_INVALIDARG;
        *minimum = found->metrics.nLogicalMin;
        *maximum = found->metrics.nLogicalMax;
        *units = static_cast<TabletPropertyMetricUnit>(found->metrics.Units);
        *resolution = found->metrics.fResolution;
        return S_OK;
    }

    // ---- IInkTablet2 ----

    HRESULT STDMETHODCALLTYPE get_DeviceKind(TabletDeviceKind* kind) override
    {
        return handed_out(kind, m_device.kind);
    }

    // ---- IInkTablet3 ----

    HRESULT STDMETHODCALLTYPE get_IsMultiTouch(VARIANT_BOOL* multi_touch) override
    {
        return handed_out(multi_touch, m_device.multi_touch ? VARIANT_TRUE : VARIANT_FALSE);
    }

    HRESULT STDMETHODCALLTYPE get_MaximumCursors(ULONG* cursors) override
    {
        return handed_out(cursors, m_device.maximum_cursors);
    }

    // ---- ITabletIdentity ----

    HRESULT STDMETHODCALLTYPE GetIdentity(TABLET_IDENTITY* identity) override
    {
        if (identity == nullptr)
            return E_POINTER;
        const auto known = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
        *identity = {m_device.name.c_str(),
                     m_device.devnode.c_str(),
                     m_device.id.bustype,
                     m_device.id.vendor,
                     m_device.id.product,
                     m_device.id.version,
                     known(m_device.phys),
                     known(m_device.uniq),
                     known(m_device.udev.driver),
                     m_udev_texts.data()};
        return S_OK;
    }

    // ---- tablet_device_source ----

    const tablet_device& device() const override { return m_device; }

private:
    ~ink_tablet() override = default;

    // No exception crosses the interface; a failed allocation is reported.
    template <class Body>
    static HRESULT guarded(Body body, BSTR* out)
    {
        try {
            return body();
        } catch (const std::bad_alloc&) {
            *out = nullptr;
            return E_OUTOFMEMORY;
        }
    }

    const tablet_device m_device;
    std::vector<const char*> m_udev_texts;  // into m_device
};

}  // namespace

HRESULT create_ink_tablet(tablet_device device, IInkTablet** tablet)
{
    if (tablet == nullptr)
        return E_POINTER;
    try {
        *tablet = new ink_tablet(std::move(device));
        return S_OK;
    } catch (const std::bad_alloc&) {
        *tablet = nullptr;
        return E_OUTOFMEMORY;
    }
}

const tablet_device* device_of(IInkTablet* tablet)
{
    if (tablet == nullptr)
        return nullptr;
    void* object = nullptr;
    if (FAILED(tablet->QueryInterface(IID_tablet_device_source, &object)) || object == nullptr)
        return nullptr;
    auto* source = static_cast<tablet_device_source*>(object);
    const tablet_device* device = &source->device();
    source->Release();
    return device;
}

}  // namespace tabletpc
