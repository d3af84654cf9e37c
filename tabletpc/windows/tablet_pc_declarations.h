// What a toolchain without the Windows SDK's rtscom.h lacks of the Tablet PC
// automation and real-time stylus API (mingw-w64 has msinkaut.h and
// tpcshrd.h, but neither IInkTablets, IInkTablet2/3, TabletDeviceKind nor
// anything of rtscom.h). Written from Microsoft's public API reference:
// methods in vtable order, records with the documented fields and natural
// alignment. The enumerations and records both builds share are in
// tabletpc/tablet_pc_types.h. The layout tests check every slot here
// (tests/windows) and every size, offset and value there (tests/unit).
// Identifiers are declared here and defined once, in identifiers.cpp.
#pragma once

#ifndef __cplusplus
#error "These declarations are for C++ only."
#endif

#include <msinkaut.h>
#include <tpcshrd.h>

#include "tabletpc/tablet_pc_types.h"

// ---- packet properties -------------------------------------------------------

#define MAX_PACKET_PROPERTY_COUNT 32
#define MAX_PACKET_BUTTON_COUNT 32

#define STR_GUID_X L"{598A6A8F-52C0-4BA0-93AF-AF357411A561}"
#define STR_GUID_Y L"{B53F9F75-04E0-4498-A7EE-C30DBB5A9011}"
#define STR_GUID_Z L"{735ADB30-0EBB-4788-A0E4-0F316490055D}"
#define STR_GUID_PAKETSTATUS L"{6E0E07BF-AFE7-4CF7-87D1-AF6446208418}"
#define STR_GUID_TIMERTICK L"{436510C5-FED3-45D1-8B76-71D3EA7A829D}"
#define STR_GUID_SERIALNUMBER L"{78A81B56-0935-4493-BAAE-00541A8A16C4}"
#define STR_GUID_NORMALPRESSURE L"{7307502D-F9F4-4E18-B3F2-2CE1B1A3610C}"
#define STR_GUID_TANGENTPRESSURE L"{6DA4488B-5244-41EC-905B-32D89AB80809}"
#define STR_GUID_BUTTONPRESSURE L"{8B7FEFC4-96AA-4BFE-AC26-8A5F0BE07BF5}"
#define STR_GUID_XTILTORIENTATION L"{A8D07B3A-8BF0-40B0-95A9-B80A6BB787BF}"
#define STR_GUID_YTILTORIENTATION L"{0E932389-1D77-43AF-AC00-5B950D6D4B2D}"
#define STR_GUID_AZIMUTHORIENTATION L"{029123B4-8828-410B-B250-A0536595E5DC}"
#define STR_GUID_ALTITUDEORIENTATION L"{82DEC5C7-F6BA-4906-894F-66D68DFC456C}"
#define STR_GUID_TWISTORIENTATION L"{0D324960-13B2-41E4-ACE6-7AE9D43D2D3B}"
#define STR_GUID_PITCHROTATION L"{7F7E57B7-BE37-4BE1-A356-7A84160E1893}"
#define STR_GUID_ROLLROTATION L"{5D5D5E56-6BA9-4C5B-9FB0-851C91714E56}"
#define STR_GUID_YAWROTATION L"{6A849980-7C3A-45B7-AA82-90A262950E89}"
#define STR_GUID_WIDTH L"{BAABE94D-2712-48F5-BE9D-8F8B5EA0711A}"
#define STR_GUID_HEIGHT L"{E61858D2-E447-4218-9D3F-18865C203DF4}"
#define STR_GUID_FINGERCONTACTCONFIDENCE L"{E706C804-57F0-4F00-8A0C-853D57789BE9}"
#define STR_GUID_DEVICE_CONTACT_ID L"{02585B91-049B-4750-9615-DF8948AB3C9C}"

extern "C" {
extern const GUID GUID_PACKETPROPERTY_GUID_X;
extern const GUID GUID_PACKETPROPERTY_GUID_Y;
extern const GUID GUID_PACKETPROPERTY_GUID_Z;
extern const GUID GUID_PACKETPROPERTY_GUID_PACKET_STATUS;
extern const GUID GUID_PACKETPROPERTY_GUID_TIMER_TICK;
extern const GUID GUID_PACKETPROPERTY_GUID_SERIAL_NUMBER;
extern const GUID GUID_PACKETPROPERTY_GUID_NORMAL_PRESSURE;
extern const GUID GUID_PACKETPROPERTY_GUID_TANGENT_PRESSURE;
extern const GUID GUID_PACKETPROPERTY_GUID_BUTTON_PRESSURE;
extern const GUID GUID_PACKETPROPERTY_GUID_X_TILT_ORIENTATION;
extern const GUID GUID_PACKETPROPERTY_GUID_Y_TILT_ORIENTATION;
extern const GUID GUID_PACKETPROPERTY_GUID_AZIMUTH_ORIENTATION;
extern const GUID GUID_PACKETPROPERTY_GUID_ALTITUDE_ORIENTATION;
extern const GUID GUID_PACKETPROPERTY_GUID_TWIST_ORIENTATION;
extern const GUID GUID_PACKETPROPERTY_GUID_PITCH_ROTATION;
extern const GUID GUID_PACKETPROPERTY_GUID_ROLL_ROTATION;
extern const GUID GUID_PACKETPROPERTY_GUID_YAW_ROTATION;
extern const GUID GUID_PACKETPROPERTY_GUID_WIDTH;
extern const GUID GUID_PACKETPROPERTY_GUID_HEIGHT;
extern const GUID GUID_PACKETPROPERTY_GUID_FINGERCONTACTCONFIDENCE;
extern const GUID GUID_PACKETPROPERTY_GUID_DEVICE_CONTACT_ID;

extern const CLSID CLSID_InkTablets;
extern const CLSID CLSID_RealTimeStylus;
extern const IID IID_IInkTablets;
extern const IID IID_IInkTablet2;
extern const IID IID_IInkTablet3;
extern const IID IID_IRealTimeStylus;
extern const IID IID_IRealTimeStylus2;
extern const IID IID_IRealTimeStylus3;
extern const IID IID_IRealTimeStylusSynchronization;
extern const IID IID_IStylusPlugin;
extern const IID IID_IStylusSyncPlugin;
extern const IID IID_IStylusAsyncPlugin;
}

// ---- tablets -----------------------------------------------------------------------

MIDL_INTERFACE("112086D9-7779-4535-A699-862B43AC1863")
IInkTablets : public IDispatch
{
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** _NewEnum) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DefaultTablet(IInkTablet** DefaultTablet) = 0;
    virtual HRESULT STDMETHODCALLTYPE Item(LONG Index, IInkTablet** Tablet) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsPacketPropertySupported(BSTR packetPropertyName,
                                                                VARIANT_BOOL* Supported) = 0;
};
__CRT_UUID_DECL(IInkTablets, 0x112086D9, 0x7779, 0x4535, 0xA6, 0x99, 0x86, 0x2B, 0x43, 0xAC, 0x18, 0x63)

MIDL_INTERFACE("90C91AD2-FA36-49D6-9516-CE8D570F6F85")
IInkTablet2 : public IDispatch
{
    virtual HRESULT STDMETHODCALLTYPE get_DeviceKind(TabletDeviceKind* Kind) = 0;
};
__CRT_UUID_DECL(IInkTablet2, 0x90C91AD2, 0xFA36, 0x49D6, 0x95, 0x16, 0xCE, 0x8D, 0x57, 0x0F, 0x6F, 0x85)

MIDL_INTERFACE("7E313997-1327-41DD-8CA9-79F24BE17250")
IInkTablet3 : public IDispatch
{
    virtual HRESULT STDMETHODCALLTYPE get_IsMultiTouch(VARIANT_BOOL* pIsMultiTouch) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MaximumCursors(ULONG* pMaximumCursors) = 0;
};
__CRT_UUID_DECL(IInkTablet3, 0x7E313997, 0x1327, 0x41DD, 0x8C, 0xA9, 0x79, 0xF2, 0x4B, 0xE1, 0x72, 0x50)

// ---- real-time stylus ----------------------------------------------------------------

struct IRealTimeStylus;
struct IStylusSyncPlugin;
struct IStylusAsyncPlugin;

MIDL_INTERFACE("A81436D8-4757-4FD1-A185-133F97C6C545")
IStylusPlugin : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE RealTimeStylusEnabled(IRealTimeStylus* piRtsSrc, ULONG cTcidCount,
                                                            const TABLET_CONTEXT_ID* pTcids) = 0;
    virtual HRESULT STDMETHODCALLTYPE RealTimeStylusDisabled(IRealTimeStylus* piRtsSrc, ULONG cTcidCount,
                                                             const TABLET_CONTEXT_ID* pTcids) = 0;
    virtual HRESULT STDMETHODCALLTYPE StylusInRange(IRealTimeStylus* piRtsSrc, TABLET_CONTEXT_ID tcid,
                                                    STYLUS_ID sid) = 0;
    virtual HRESULT STDMETHODCALLTYPE StylusOutOfRange(IRealTimeStylus* piRtsSrc, TABLET_CONTEXT_ID tcid,
                                                       STYLUS_ID sid) = 0;
    virtual HRESULT STDMETHODCALLTYPE StylusDown(IRealTimeStylus* piRtsSrc, const StylusInfo* pStylusInfo,
                                                 ULONG cPropCountPerPkt, LONG* pPacket, LONG** ppInOutPkt) = 0;
    virtual HRESULT STDMETHODCALLTYPE StylusUp(IRealTimeStylus* piRtsSrc, const StylusInfo* pStylusInfo,
                                               ULONG cPropCountPerPkt, LONG* pPacket, LONG** ppInOutPkt) = 0;
    virtual HRESULT STDMETHODCALLTYPE StylusButtonDown(IRealTimeStylus* piRtsSrc, STYLUS_ID sid,
                                                       const GUID* pGuidStylusButton, POINT* pStylusPos) = 0;
    virtual HRESULT STDMETHODCALLTYPE StylusButtonUp(IRealTimeStylus* piRtsSrc, STYLUS_ID sid,
                                                     const GUID* pGuidStylusButton, POINT* pStylusPos) = 0;
    virtual HRESULT STDMETHODCALLTYPE InAirPackets(IRealTimeStylus* piRtsSrc, const StylusInfo* pStylusInfo,
                                                   ULONG cPktCount, ULONG cPktBuffLength, LONG* pPackets,
                                                   ULONG* pcInOutPkts, LONG** ppInOutPkts) = 0;
    virtual HRESULT STDMETHODCALLTYPE Packets(IRealTimeStylus* piRtsSrc, const StylusInfo* pStylusInfo,
                                              ULONG cPktCount, ULONG cPktBuffLength, LONG* pPackets,
                                              ULONG* pcInOutPkts, LONG** ppInOutPkts) = 0;
    virtual HRESULT STDMETHODCALLTYPE CustomStylusDataAdded(IRealTimeStylus* piRtsSrc, const GUID* pGuidId,
                                                            ULONG cbData, const BYTE* pbData) = 0;
    // The record is passed by value, as documented; x64 passes a copy's address.
    virtual HRESULT STDMETHODCALLTYPE SystemEvent(IRealTimeStylus* piRtsSrc, TABLET_CONTEXT_ID tcid, STYLUS_ID sid,
                                                  SYSTEM_EVENT event, SYSTEM_EVENT_DATA eventdata) = 0;
    virtual HRESULT STDMETHODCALLTYPE TabletAdded(IRealTimeStylus* piRtsSrc, IInkTablet* piTablet) = 0;
    virtual HRESULT STDMETHODCALLTYPE TabletRemoved(IRealTimeStylus* piRtsSrc, LONG iTabletIndex) = 0;
    virtual HRESULT STDMETHODCALLTYPE Error(IRealTimeStylus* piRtsSrc, IStylusPlugin* piPlugin,
                                            RealTimeStylusDataInterest dataInterest, HRESULT hrErrorCode,
                                            LONG_PTR* lptrKey) = 0;
    virtual HRESULT STDMETHODCALLTYPE UpdateMapping(IRealTimeStylus* piRtsSrc) = 0;
    virtual HRESULT STDMETHODCALLTYPE DataInterest(RealTimeStylusDataInterest* pDataInterest) = 0;
};
__CRT_UUID_DECL(IStylusPlugin, 0xA81436D8, 0x4757, 0x4FD1, 0xA1, 0x85, 0x13, 0x3F, 0x97, 0xC6, 0xC5, 0x45)

MIDL_INTERFACE("A157B174-482F-4D71-A3F6-3A41DDD11BE9")
IStylusSyncPlugin : public IStylusPlugin{};
__CRT_UUID_DECL(IStylusSyncPlugin, 0xA157B174, 0x482F, 0x4D71, 0xA3, 0xF6, 0x3A, 0x41, 0xDD, 0xD1, 0x1B, 0xE9)

MIDL_INTERFACE("A7CCA85A-31BC-4CD2-AADC-3289A3AF11C8")
IStylusAsyncPlugin : public IStylusPlugin{};
__CRT_UUID_DECL(IStylusAsyncPlugin, 0xA7CCA85A, 0x31BC, 0x4CD2, 0xAA, 0xDC, 0x32, 0x89, 0xA3, 0xAF, 0x11, 0xC8)

MIDL_INTERFACE("A8BB5D22-3144-4A7B-93CD-F34A16BE513A")
IRealTimeStylus : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_Enabled(BOOL* pfEnable) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Enabled(BOOL fEnable) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HWND(HANDLE_PTR* phwnd) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_HWND(HANDLE_PTR hwnd) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WindowInputRectangle(RECT* prcWndInputRect) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_WindowInputRectangle(const RECT* prcWndInputRect) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddStylusSyncPlugin(ULONG iIndex, IStylusSyncPlugin* piPlugin) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveStylusSyncPlugin(ULONG iIndex, IStylusSyncPlugin** ppiPlugin) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveAllStylusSyncPlugins() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStylusSyncPlugin(ULONG iIndex, IStylusSyncPlugin** ppiPlugin) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStylusSyncPluginCount(ULONG* pcPlugins) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddStylusAsyncPlugin(ULONG iIndex, IStylusAsyncPlugin* piPlugin) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveStylusAsyncPlugin(ULONG iIndex, IStylusAsyncPlugin** ppiPlugin) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveAllStylusAsyncPlugins() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStylusAsyncPlugin(ULONG iIndex, IStylusAsyncPlugin** ppiPlugin) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStylusAsyncPluginCount(ULONG* pcPlugins) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ChildRealTimeStylusPlugin(IRealTimeStylus** ppiRTS) = 0;
    virtual HRESULT STDMETHODCALLTYPE putref_ChildRealTimeStylusPlugin(IRealTimeStylus* piRTS) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddCustomStylusDataToQueue(StylusQueue sq, const GUID* pGuidId, ULONG cbData,
                                                                 BYTE* pbData) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearStylusQueues() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAllTabletsMode(BOOL fUseMouseForInput) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSingleTabletMode(IInkTablet* piTablet) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTablet(IInkTablet** ppiSingleTablet) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTabletContextIdFromTablet(IInkTablet* piTablet,
                                                                   TABLET_CONTEXT_ID* ptcid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTabletFromTabletContextId(TABLET_CONTEXT_ID tcid,
                                                                   IInkTablet** ppiTablet) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAllTabletContextIds(ULONG* pcTcidCount, TABLET_CONTEXT_ID** ppTcids) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStyluses(IInkCursors** ppiInkCursors) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStylusForId(STYLUS_ID sid, IInkCursor** ppiInkCursor) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDesiredPacketDescription(ULONG cProperties, const GUID* pPropertyGuids) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesiredPacketDescription(ULONG* pcProperties, GUID** ppPropertyGuids) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPacketDescriptionData(TABLET_CONTEXT_ID tcid, FLOAT* pfInkToDeviceScaleX,
                                                               FLOAT* pfInkToDeviceScaleY, ULONG* pcPacketProperties,
                                                               PACKET_PROPERTY** ppPacketProperties) = 0;
};
__CRT_UUID_DECL(IRealTimeStylus, 0xA8BB5D22, 0x3144, 0x4A7B, 0x93, 0xCD, 0xF3, 0x4A, 0x16, 0xBE, 0x51, 0x3A)

MIDL_INTERFACE("B5F2A6CD-3179-4A3E-B9C4-BB5865962BE2")
IRealTimeStylus2 : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_FlicksEnabled(BOOL* pfEnable) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_FlicksEnabled(BOOL fEnable) = 0;
};
__CRT_UUID_DECL(IRealTimeStylus2, 0xB5F2A6CD, 0x3179, 0x4A3E, 0xB9, 0xC4, 0xBB, 0x58, 0x65, 0x96, 0x2B, 0xE2)

MIDL_INTERFACE("D70230A3-6986-4051-B57A-1CF69F4D9DB5")
IRealTimeStylus3 : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE get_MultiTouchEnabled(BOOL* pfEnable) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MultiTouchEnabled(BOOL fEnable) = 0;
};
__CRT_UUID_DECL(IRealTimeStylus3, 0xD70230A3, 0x6986, 0x4051, 0xB5, 0x7A, 0x1C, 0xF6, 0x9F, 0x4D, 0x9D, 0xB5)

MIDL_INTERFACE("AA87EAB8-AB4A-4CEA-B5CB-46D84C6A2509")
IRealTimeStylusSynchronization : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE AcquireLock(RealTimeStylusLockType lock) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReleaseLock(RealTimeStylusLockType lock) = 0;
};
__CRT_UUID_DECL(IRealTimeStylusSynchronization, 0xAA87EAB8, 0xAB4A, 0x4CEA, 0xB5, 0xCB, 0x46, 0xD8, 0x4C, 0x6A, 0x25,
                0x09)
