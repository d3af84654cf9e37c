#include "doubles/fake_tablets.h"

#include "inventory/property_catalogue.h"

namespace {

int g_live_tablets = 0;
std::vector<fake_tablet_spec> g_specs;
std::optional<size_t> g_default;

class fake_rectangle : public winapi_linux::com::com_object<IInkRectangle> {
public:
    explicit fake_rectangle(RECT r) : m_rect(r) {}
    HRESULT STDMETHODCALLTYPE GetRectangle(LONG* top, LONG* left, LONG* bottom, LONG* right) override
    {
        *top = m_rect.top;
        *left = m_rect.left;
        *bottom = m_rect.bottom;
        *right = m_rect.right;
        return S_OK;
    }
#ifdef _WIN32
    TEST_DISPATCH_NOT_IMPLEMENTED
    HRESULT STDMETHODCALLTYPE get_Top(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Top(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Left(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Left(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Bottom(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Bottom(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Right(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Right(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Data(RECT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Data(RECT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetRectangle(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
#endif

private:
    RECT m_rect;
};

class fake_collection : public winapi_linux::com::com_object<IInkTablets> {
public:
    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override
    {
        *count = static_cast<LONG>(g_specs.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultTablet(IInkTablet** tablet) override
    {
        *tablet = nullptr;
        if (!g_default)
            return static_cast<HRESULT>(0x80040212u);
        *tablet = make_fake_tablet(g_specs.at(*g_default));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Item(LONG index, IInkTablet** tablet) override
    {
        *tablet = nullptr;
        if (index < 0 || static_cast<size_t>(index) >= g_specs.size())
            return E_INVALIDARG;
        *tablet = make_fake_tablet(g_specs[static_cast<size_t>(index)]);
        return S_OK;
    }
#ifdef _WIN32
    TEST_DISPATCH_NOT_IMPLEMENTED
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsPacketPropertySupported(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
#endif
};

HRESULT create_fake_collection(REFIID riid, void** object)
{
    auto* collection = new fake_collection;
    const HRESULT hr = collection->QueryInterface(riid, object);
    collection->Release();
    return hr;
}

HRESULT put_text(const std::optional<std::wstring>& text, BSTR* out)
{
    *out = text ? SysAllocString(text->c_str()) : nullptr;
    return S_OK;
}

}  // namespace

HRESULT fake_tablet::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_IInkTablet)
        *object = static_cast<IInkTablet*>(this);
    else if (riid == IID_IInkTablet2 && m_spec.has_tablet2)
        *object = static_cast<IInkTablet2*>(this);
    else if (riid == IID_IInkTablet3 && m_spec.has_tablet3)
        *object = static_cast<IInkTablet3*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG fake_tablet::AddRef() { return static_cast<ULONG>(++count); }

ULONG fake_tablet::Release()
{
    const LONG left = --count;
    if (left == 0) {
        --g_live_tablets;
        delete this;
    }
    return static_cast<ULONG>(left);
}

HRESULT fake_tablet::get_Name(BSTR* name) { return put_text(m_spec.name, name); }
HRESULT fake_tablet::get_PlugAndPlayId(BSTR* id) { return put_text(m_spec.pnp_id, id); }

HRESULT fake_tablet::get_MaximumInputRectangle(IInkRectangle** rectangle)
{
    *rectangle = new fake_rectangle(m_spec.rectangle);
    return S_OK;
}

HRESULT fake_tablet::get_HardwareCapabilities(TabletHardwareCapabilities* capabilities)
{
    *capabilities = m_spec.capabilities;
    return S_OK;
}

HRESULT fake_tablet::IsPacketPropertySupported(BSTR property, VARIANT_BOOL* supported)
{
    *supported = m_spec.properties.count(property) ? m_spec.supported_value : VARIANT_FALSE;
    return S_OK;
}

HRESULT fake_tablet::GetPropertyMetrics(BSTR property, LONG* minimum, LONG* maximum, TabletPropertyMetricUnit* units,
                                        float* resolution)
{
    if (FAILED(m_spec.metrics_failure))
        return m_spec.metrics_failure;
    const fake_metrics& m = m_spec.properties.at(property);
    *minimum = m.minimum;
    *maximum = m.maximum;
    *units = m.units;
    *resolution = m.resolution;
    return S_OK;
}

HRESULT fake_tablet::get_DeviceKind(TabletDeviceKind* kind)
{
    *kind = m_spec.kind;
    return S_OK;
}

HRESULT fake_tablet::get_IsMultiTouch(VARIANT_BOOL* multi_touch)
{
    *multi_touch = m_spec.multi_touch;
    return S_OK;
}

HRESULT fake_tablet::get_MaximumCursors(ULONG* cursors)
{
    *cursors = m_spec.cursors;
    return S_OK;
}

fake_tablet* make_fake_tablet(fake_tablet_spec spec)
{
    ++g_live_tablets;
    return new fake_tablet(std::move(spec));
}

fake_tablet_collection::fake_tablet_collection(std::vector<fake_tablet_spec> tablets,
                                               std::optional<size_t> default_index)
{
    g_specs = std::move(tablets);
    g_default = default_index;
    m_registration = std::make_unique<scoped_class_registration>(CLSID_InkTablets, &create_fake_collection);
}

fake_tablet_collection::~fake_tablet_collection()
{
    m_registration.reset();
    g_specs.clear();
}

void fake_tablet_collection::unregister_class() { m_registration->unregister(); }

int fake_tablet_collection::live_tablets() { return g_live_tablets; }

std::wstring catalogue_guid(size_t index) { return g_str_guids[index].guid_string; }
