// The Tablet PC automation and real-time stylus interfaces, records and
// identifiers, declared for the Linux build. Method shapes follow the
// Windows interfaces so the program's code is the same on both.
#pragma once

#include "winapi_linux/windows.h"
#include "tabletpc/tablet_pc_types.h"

// ---- identifiers ----------------------------------------------------------

inline constexpr CLSID CLSID_InkTablets = {0x6E4FCB12, 0x510A, 0x4D40, {0x93, 0x04, 0x1D, 0xA1, 0x0A, 0xE9, 0x14, 0x7C}};
inline constexpr IID IID_IInkTablets = {0x112086D9, 0x7779, 0x4535, {0xA6, 0x99, 0x86, 0x2B, 0x43, 0xAC, 0x18, 0x63}};
inline constexpr IID IID_IInkTablet = {0x2DE25EAA, 0x6EF8, 0x42D5, {0xAE, 0xE9, 0x18, 0x5B, 0xC8, 0x1B, 0x91, 0x2D}};
inline constexpr IID IID_IInkTablet2 = {0x90C91AD2, 0xFA36, 0x49D6, {0x95, 0x16, 0xCE, 0x8D, 0x57, 0x0F, 0x6F, 0x85}};
inline constexpr IID IID_IInkTablet3 = {0x7E313997, 0x1327, 0x41DD, {0x8C, 0xA9, 0x79, 0xF2, 0x4B, 0xE1, 0x72, 0x50}};
inline constexpr IID IID_IInkRectangle = {0x9794FF82, 0x6071, 0x4717, {0x8A, 0x8B, 0x6A, 0xC7, 0xC6, 0x4A, 0x68, 0x6E}};
inline constexpr CLSID CLSID_RealTimeStylus = {0xE26B366D, 0xF998, 0x43CE, {0x83, 0x6F, 0xCB, 0x6D, 0x90, 0x44, 0x32, 0xB0}};
inline constexpr IID IID_IRealTimeStylus = {0xA8BB5D22, 0x3144, 0x4A7B, {0x93, 0xCD, 0xF3, 0x4A, 0x16, 0xBE, 0x51, 0x3A}};
inline constexpr IID IID_IRealTimeStylus2 = {0xB5F2A6CD, 0x3179, 0x4A3E, {0xB9, 0xC4, 0xBB, 0x58, 0x65, 0x96, 0x2B, 0xE2}};
inline constexpr IID IID_IRealTimeStylus3 = {0xD70230A3, 0x6986, 0x4051, {0xB5, 0x7A, 0x1C, 0xF6, 0x9F, 0x4D, 0x9D, 0xB5}};
inline constexpr IID IID_IStylusPlugin = {0xA81436D8, 0x4757, 0x4FD1, {0xA1, 0x85, 0x13, 0x3F, 0x97, 0xC6, 0xC5, 0x45}};
inline constexpr IID IID_IStylusSyncPlugin = {0xA157B174, 0x482F, 0x4D71, {0xA3, 0xF6, 0x3A, 0x41, 0xDD, 0xD1, 0x1B, 0xE9}};

// ---- enumerations ----------------------------------------------------------
// The two that msinkaut.h gives on Windows; the rest are the shared ones of
// tabletpc/tablet_pc_types.h.

enum TabletHardwareCapabilities : std::int32_t {
    THWC_Integrated = 0x1,
    THWC_CursorMustTouch = 0x2,
    THWC_HardProximity = 0x4,
    THWC_CursorsHavePhysicalIds = 0x8,
};

enum TabletPropertyMetricUnit : std::int32_t {
    TPMU_Default = 0,
    TPMU_Inches = 1,
    TPMU_Centimeters = 2,
    TPMU_Degrees = 3,
    TPMU_Radians = 4,
    TPMU_Seconds = 5,
    TPMU_Pounds = 6,
    TPMU_Grams = 7,
};

// ---- tablets ---------------------------------------------------------------
// The interfaces are the stand-in's own: IUnknown's children (Windows'
// tablets are IDispatch's) holding only the methods the program calls, in
// the order it names them; Windows' vtables live in tabletpc/windows/.

struct IInkRectangle : IUnknown {
    // Fills the four sides in this argument order: top, left, bottom, right.
    virtual HRESULT STDMETHODCALLTYPE GetRectangle(LONG* top, LONG* left, LONG* bottom, LONG* right) = 0;

protected:
    ~IInkRectangle() = default;
};

struct IInkTablet : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PlugAndPlayId(BSTR* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MaximumInputRectangle(IInkRectangle** rectangle) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HardwareCapabilities(TabletHardwareCapabilities* capabilities) = 0;
    // The property is named by its GUID in braced upper-case text form.
    virtual HRESULT STDMETHODCALLTYPE IsPacketPropertySupported(BSTR property, VARIANT_BOOL* supported) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropertyMetrics(BSTR property, LONG* minimum, LONG* maximum,
                                                         TabletPropertyMetricUnit* units, float* resolution) = 0;

protected:
    ~IInkTablet() = default;
};

struct IInkTablet2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_DeviceKind(TabletDeviceKind* kind) = 0;

protected:
    ~IInkTablet2() = default;
};

struct IInkTablet3 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsMultiTouch(VARIANT_BOOL* multi_touch) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MaximumCursors(ULONG* cursors) = 0;

protected:
    ~IInkTablet3() = default;
};

struct IInkTablets : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DefaultTablet(IInkTablet** tablet) = 0;
    virtual HRESULT STDMETHODCALLTYPE Item(LONG index, IInkTablet** tablet) = 0;

protected:
    ~IInkTablets() = default;
};

// ---- real-time stylus ------------------------------------------------------

struct IRealTimeStylus;

struct IStylusPlugin : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RealTimeStylusEnabled(IRealTimeStylus* source, ULONG count,
                                                            const TABLET_CONTEXT_ID* tablet_context_ids) = 0;
    virtual HRESULT STDMETHODCALLTYPE RealTimeStylusDisabled(IRealTimeStylus* source, ULONG count,
                                                             const TABLET_CONTEXT_ID* tablet_context_ids) = 0;
    virtual HRESULT STDMETHODCALLTYPE StylusInRange(IRealTimeStylus* source, TABLET_CONTEXT_ID tablet_context_id,
                                                    STYLUS_ID stylus_id) = 0;
    virtual HRESULT STDMETHODCALLTYPE StylusOutOfRange(IRealTimeStylus* source, TABLET_CONTEXT_ID tablet_context_id,
                                                       STYLUS_ID stylus_id) = 0;
    virtual HRESULT STDMETHODCALLTYPE StylusDown(IRealTimeStylus* source, const StylusInfo* stylus_info,
                                                 ULONG properties_per_packet, LONG* packet,
                                                 LONG** in_out_packet) = 0;
    virtual HRESULT STDMETHODCALLTYPE StylusUp(IRealTimeStylus* source, const StylusInfo* stylus_info,
                                               ULONG properties_per_packet, LONG* packet, LONG** in_out_packet) = 0;
    virtual HRESULT STDMETHODCALLTYPE StylusButtonDown(IRealTimeStylus* source, STYLUS_ID stylus_id,
                                                       const GUID* button, POINT* stylus_position) = 0;
    virtual HRESULT STDMETHODCALLTYPE StylusButtonUp(IRealTimeStylus* source, STYLUS_ID stylus_id,
                                                     const GUID* button, POINT* stylus_position) = 0;
    virtual HRESULT STDMETHODCALLTYPE InAirPackets(IRealTimeStylus* source, const StylusInfo* stylus_info,
                                                   ULONG packet_count, ULONG buffer_length, LONG* packets,
                                                   ULONG* in_out_packet_count, LONG** in_out_packets) = 0;
    virtual HRESULT STDMETHODCALLTYPE Packets(IRealTimeStylus* source, const StylusInfo* stylus_info,
                                              ULONG packet_count, ULONG buffer_length, LONG* packets,
                                              ULONG* in_out_packet_count, LONG** in_out_packets) = 0;
    virtual HRESULT STDMETHODCALLTYPE CustomStylusDataAdded(IRealTimeStylus* source, const GUID* data_id,
                                                            ULONG byte_count, const BYTE* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE SystemEvent(IRealTimeStylus* source, TABLET_CONTEXT_ID tablet_context_id,
                                                  STYLUS_ID stylus_id, SYSTEM_EVENT event,
                                                  SYSTEM_EVENT_DATA event_data) = 0;
    virtual HRESULT STDMETHODCALLTYPE TabletAdded(IRealTimeStylus* source, IInkTablet* tablet) = 0;
    virtual HRESULT STDMETHODCALLTYPE TabletRemoved(IRealTimeStylus* source, LONG tablet_index) = 0;
    virtual HRESULT STDMETHODCALLTYPE Error(IRealTimeStylus* source, IStylusPlugin* plugin,
                                            RealTimeStylusDataInterest data_interest, HRESULT error_code,
                                            LONG_PTR* key) = 0;
    virtual HRESULT STDMETHODCALLTYPE UpdateMapping(IRealTimeStylus* source) = 0;
    virtual HRESULT STDMETHODCALLTYPE DataInterest(RealTimeStylusDataInterest* data_interest) = 0;

protected:
    ~IStylusPlugin() = default;
};

struct IStylusSyncPlugin : IStylusPlugin {
protected:
    ~IStylusSyncPlugin() = default;
};

struct IRealTimeStylus : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Enabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Enabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HWND(HANDLE_PTR* window) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_HWND(HANDLE_PTR window) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WindowInputRectangle(RECT* rectangle) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_WindowInputRectangle(const RECT* rectangle) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddStylusSyncPlugin(ULONG index, IStylusSyncPlugin* plugin) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAllTabletsMode(BOOL use_mouse_for_input) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSingleTabletMode(IInkTablet* tablet) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTabletContextIdFromTablet(IInkTablet* tablet,
                                                                   TABLET_CONTEXT_ID* tablet_context_id) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDesiredPacketDescription(ULONG count, const GUID* property_guids) = 0;
    // The array is allocated with CoTaskMemAlloc; the caller frees it.
    virtual HRESULT STDMETHODCALLTYPE GetPacketDescriptionData(TABLET_CONTEXT_ID tablet_context_id,
                                                               FLOAT* ink_to_device_scale_x,
                                                               FLOAT* ink_to_device_scale_y, ULONG* property_count,
                                                               PACKET_PROPERTY** properties) = 0;

protected:
    ~IRealTimeStylus() = default;
};

struct IRealTimeStylus2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_FlicksEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_FlicksEnabled(BOOL enabled) = 0;

protected:
    ~IRealTimeStylus2() = default;
};

struct IRealTimeStylus3 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_MultiTouchEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MultiTouchEnabled(BOOL enabled) = 0;

protected:
    ~IRealTimeStylus3() = default;
};

PLATFORM_DECLARE_INTERFACE_ID(IInkTablets, IID_IInkTablets);
PLATFORM_DECLARE_INTERFACE_ID(IInkTablet, IID_IInkTablet);
PLATFORM_DECLARE_INTERFACE_ID(IInkTablet2, IID_IInkTablet2);
PLATFORM_DECLARE_INTERFACE_ID(IInkTablet3, IID_IInkTablet3);
PLATFORM_DECLARE_INTERFACE_ID(IInkRectangle, IID_IInkRectangle);
PLATFORM_DECLARE_INTERFACE_ID(IRealTimeStylus, IID_IRealTimeStylus);
PLATFORM_DECLARE_INTERFACE_ID(IRealTimeStylus2, IID_IRealTimeStylus2);
PLATFORM_DECLARE_INTERFACE_ID(IRealTimeStylus3, IID_IRealTimeStylus3);
PLATFORM_DECLARE_INTERFACE_ID(IStylusPlugin, IID_IStylusPlugin);
PLATFORM_DECLARE_INTERFACE_ID(IStylusSyncPlugin, IID_IStylusSyncPlugin);
