// Tablets answered from a description held by the test, registered in
// place of the platform's tablet collection while a test runs.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "doubles/class_registration.h"
#include "doubles/dispatch_stubs.h"
#include "tabletpc/tabletpc.h"

struct fake_metrics {
    LONG minimum;
    LONG maximum;
    TabletPropertyMetricUnit units;
    float resolution;
};

struct fake_tablet_spec {
    std::optional<std::wstring> name = std::wstring(L"Fake Pen");
    std::optional<std::wstring> pnp_id = std::wstring(L"input:b0003v056Ap0027e0000");
    TabletHardwareCapabilities capabilities = THWC_HardProximity;
    RECT rectangle{0, 0, 22352, 13970};
    // Keyed by braced GUID text; VARIANT_BOOL answered for supported ones.
    std::map<std::wstring, fake_metrics> properties;
    VARIANT_BOOL supported_value = VARIANT_TRUE;
    HRESULT metrics_failure = S_OK;
    TabletDeviceKind kind = TDK_Pen;
    bool has_tablet2 = true;
    bool has_tablet3 = true;
    VARIANT_BOOL multi_touch = VARIANT_FALSE;
    ULONG cursors = 1;
};

class fake_tablet : public IInkTablet, public IInkTablet2, public IInkTablet3 {
public:
    explicit fake_tablet(fake_tablet_spec spec) : m_spec(std::move(spec)) {}
    LONG count = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override;
    HRESULT STDMETHODCALLTYPE get_PlugAndPlayId(BSTR* id) override;
    HRESULT STDMETHODCALLTYPE get_MaximumInputRectangle(IInkRectangle** rectangle) override;
    HRESULT STDMETHODCALLTYPE get_HardwareCapabilities(TabletHardwareCapabilities* capabilities) override;
    HRESULT STDMETHODCALLTYPE IsPacketPropertySupported(BSTR property, VARIANT_BOOL* supported) override;
    HRESULT STDMETHODCALLTYPE GetPropertyMetrics(BSTR property, LONG* minimum, LONG* maximum,
                                                 TabletPropertyMetricUnit* units, float* resolution) override;
    HRESULT STDMETHODCALLTYPE get_DeviceKind(TabletDeviceKind* kind) override;
    HRESULT STDMETHODCALLTYPE get_IsMultiTouch(VARIANT_BOOL* multi_touch) override;
    HRESULT STDMETHODCALLTYPE get_MaximumCursors(ULONG* cursors) override;
    TEST_DISPATCH_NOT_IMPLEMENTED

private:
    virtual ~fake_tablet() = default;
    fake_tablet_spec m_spec;
};

// Installs a collection of fake tablets as the InkTablets class for the
// lifetime of the object and puts the previous class back afterwards.
class fake_tablet_collection {
public:
    fake_tablet_collection(std::vector<fake_tablet_spec> tablets, std::optional<size_t> default_index);
    ~fake_tablet_collection();
    // No tablet collection class at all until the object goes.
    void unregister_class();
    // Tablet objects still alive (created and not finally released).
    static int live_tablets();

private:
    std::unique_ptr<scoped_class_registration> m_registration;
};

// Makes a tablet object of its own, one reference owned by the caller.
fake_tablet* make_fake_tablet(fake_tablet_spec spec);

// Braced GUID text of catalogue entries, for building specs.
std::wstring catalogue_guid(size_t index);
