#include "ink_tablets.h"

namespace {

class stand_in_rectangle : public free_threaded<winapi_linux::com::com_object<IInkRectangle>> {
public:
    explicit stand_in_rectangle(RECT r) : m_rect(r) {}
    HRESULT STDMETHODCALLTYPE GetRectangle(LONG* top, LONG* left, LONG* bottom, LONG* right) override
    {
        *top = m_rect.top;
        *left = m_rect.left;
        *bottom = m_rect.bottom;
        *right = m_rect.right;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Top(LONG* v) override { return put_value(v, m_rect.top); }
    HRESULT STDMETHODCALLTYPE get_Left(LONG* v) override { return put_value(v, m_rect.left); }
    HRESULT STDMETHODCALLTYPE get_Bottom(LONG* v) override { return put_value(v, m_rect.bottom); }
    HRESULT STDMETHODCALLTYPE get_Right(LONG* v) override { return put_value(v, m_rect.right); }
    HRESULT STDMETHODCALLTYPE get_Data(RECT* r) override
    {
        *r = m_rect;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Top(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Left(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Bottom(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Right(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Data(RECT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetRectangle(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    TEST_DISPATCH_NOT_IMPLEMENTED

private:
    static HRESULT put_value(LONG* out, LONG value)
    {
        *out = value;
        return S_OK;
    }
    RECT m_rect;
};

class stand_in_collection : public free_threaded<winapi_linux::com::com_object<IInkTablets>> {
public:
    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override
    {
        if (FAILED(the_description().count_failure))
            return the_description().count_failure;
        *count = static_cast<LONG>(the_description().tablets.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultTablet(IInkTablet** tablet) override
    {
        *tablet = nullptr;
        const int index = the_description().default_tablet;
        if (index < 0)
            return static_cast<HRESULT>(0x80040212u);
        return Item(index, tablet);
    }
    HRESULT STDMETHODCALLTYPE Item(LONG index, IInkTablet** tablet) override
    {
        *tablet = nullptr;
        if (index < 0 || static_cast<size_t>(index) >= the_description().tablets.size())
            return E_INVALIDARG;
        *tablet = new stand_in_tablet(index);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsPacketPropertySupported(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    TEST_DISPATCH_NOT_IMPLEMENTED
};

HRESULT put_text(const std::wstring& text, BSTR* out)
{
    *out = SysAllocString(text.c_str());
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

const described_property* stand_in_tablet::find(BSTR property) const
{
    for (const described_property& p : described().properties)
        if (property != nullptr && _wcsicmp(p.guid_text.c_str(), property) == 0)
            return &p;
    return nullptr;
}

HRESULT stand_in_tablet::get_Name(BSTR* name) { return put_text(described().name, name); }

HRESULT stand_in_tablet::get_PlugAndPlayId(BSTR* id) { return put_text(described().pnp_id, id); }

HRESULT stand_in_tablet::get_MaximumInputRectangle(IInkRectangle** rectangle)
{
    *rectangle = new stand_in_rectangle(described().rectangle);
    return S_OK;
}

HRESULT stand_in_tablet::get_HardwareCapabilities(TabletHardwareCapabilities* capabilities)
{
    *capabilities = static_cast<TabletHardwareCapabilities>(described().capabilities);
    return S_OK;
}

HRESULT stand_in_tablet::IsPacketPropertySupported(BSTR property, VARIANT_BOOL* supported)
{
    *supported = find(property) != nullptr ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT stand_in_tablet::GetPropertyMetrics(BSTR property, LONG* minimum, LONG* maximum,
                                            TabletPropertyMetricUnit* units, float* resolution)
{
    const described_property* p = find(property);
    if (p == nullptr)
        return E_INVALIDARG;
    *minimum = p->metrics.nLogicalMin;
    *maximum = p->metrics.nLogicalMax;
    *units = static_cast<TabletPropertyMetricUnit>(p->metrics.Units);
    *resolution = p->metrics.fResolution;
    return S_OK;
}

HRESULT stand_in_tablet::get_DeviceKind(TabletDeviceKind* kind)
{
    *kind = static_cast<TabletDeviceKind>(described().kind);
    return S_OK;
}

HRESULT stand_in_tablet::get_IsMultiTouch(VARIANT_BOOL* multi_touch)
{
    *multi_touch = described().multi_touch ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT stand_in_tablet::get_MaximumCursors(ULONG* cursors)
{
    *cursors = described().cursors;
    return S_OK;
}

HRESULT create_ink_tablets(REFIID riid, void** object)
{
    auto* collection = new stand_in_collection;
    const HRESULT hr = collection->QueryInterface(riid, object);
    collection->Release();
    return hr;
}
