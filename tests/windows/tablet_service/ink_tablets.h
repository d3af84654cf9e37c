// The stand-in InkTablets collection and its tablets, answered from the
// test's description.
#pragma once

#include "description.h"
#include "doubles/dispatch_stubs.h"
#include "free_threaded.h"
#include "winapi_linux/com/com_object.h"

class stand_in_tablet : public free_threaded<winapi_linux::com::com_object<IInkTablet, IInkTablet2, IInkTablet3>> {
public:
    explicit stand_in_tablet(int index) : m_index(index) {}
    int index() const { return m_index; }
    const described_tablet& described() const { return the_description().tablets.at(m_index); }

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
    const described_property* find(BSTR property) const;
    int m_index;
};

HRESULT create_ink_tablets(REFIID riid, void** object);
