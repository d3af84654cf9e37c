// The Tablet PC records and enumerations as both builds declare them (on
// Windows the SDK's, or tabletpc/tablet_pc_types.h where the toolchain
// lacks them; on Linux the stand-in's), against Microsoft's documented x64
// layout: what crosses between the program and the tablet service.
#include <gtest/gtest.h>

#include <cstddef>

#include "tabletpc/tabletpc.h"

// Sizes alone would miss two swapped fields of equal width, so offsets are checked too, and
// alignment because it decides where a record lands inside another one or in an array. The 8 bytes
// of HANDLE_PTR hold only in a 64-bit build.
TEST(TabletPcTypesLayout, RecordSizesAndOffsets)
{
    // Gaps between offsets are padding the declarations must reproduce. In SYSTEM_EVENT_DATA, wKey
    // has just the two bytes from 2 to 4, so a four-byte wchar_t, the usual one on Linux, would
    // push xPos away; dwButtonState is aligned up to 16, which makes the size 16 + 4 = 20.
    // PACKET_PROPERTY is a 16-byte GUID followed by 16 bytes of metrics, 32 in all.
    struct {
        const char* field;
        std::size_t actual;
        std::size_t documented;
    } cases[] = {
        {"sizeof PROPERTY_METRICS", sizeof(PROPERTY_METRICS), 16},
        {"alignof PROPERTY_METRICS", alignof(PROPERTY_METRICS), 4},
        {"PROPERTY_METRICS.nLogicalMin", offsetof(PROPERTY_METRICS, nLogicalMin), 0},
        {"PROPERTY_METRICS.nLogicalMax", offsetof(PROPERTY_METRICS, nLogicalMax), 4},
        {"PROPERTY_METRICS.Units", offsetof(PROPERTY_METRICS, Units), 8},
        {"PROPERTY_METRICS.fResolution", offsetof(PROPERTY_METRICS, fResolution), 12},
        {"sizeof PACKET_PROPERTY", sizeof(PACKET_PROPERTY), 32},
        {"alignof PACKET_PROPERTY", alignof(PACKET_PROPERTY), 4},
        {"PACKET_PROPERTY.guid", offsetof(PACKET_PROPERTY, guid), 0},
        {"PACKET_PROPERTY.PropertyMetrics", offsetof(PACKET_PROPERTY, PropertyMetrics), 16},
        {"sizeof SYSTEM_EVENT_DATA", sizeof(SYSTEM_EVENT_DATA), 20},
        {"alignof SYSTEM_EVENT_DATA", alignof(SYSTEM_EVENT_DATA), 4},
        {"SYSTEM_EVENT_DATA.bModifier", offsetof(SYSTEM_EVENT_DATA, bModifier), 0},
        {"SYSTEM_EVENT_DATA.wKey", offsetof(SYSTEM_EVENT_DATA, wKey), 2},
        {"SYSTEM_EVENT_DATA.xPos", offsetof(SYSTEM_EVENT_DATA, xPos), 4},
        {"SYSTEM_EVENT_DATA.yPos", offsetof(SYSTEM_EVENT_DATA, yPos), 8},
        {"SYSTEM_EVENT_DATA.bCursorMode", offsetof(SYSTEM_EVENT_DATA, bCursorMode), 12},
        {"SYSTEM_EVENT_DATA.dwButtonState", offsetof(SYSTEM_EVENT_DATA, dwButtonState), 16},
        {"sizeof StylusInfo", sizeof(StylusInfo), 12},
        {"alignof StylusInfo", alignof(StylusInfo), 4},
        {"StylusInfo.tcid", offsetof(StylusInfo, tcid), 0},
        {"StylusInfo.cid", offsetof(StylusInfo, cid), 4},
        {"StylusInfo.bIsInvertedCursor", offsetof(StylusInfo, bIsInvertedCursor), 8},
        {"sizeof STYLUS_ID", sizeof(STYLUS_ID), 4},
        {"sizeof TABLET_CONTEXT_ID", sizeof(TABLET_CONTEXT_ID), 4},
        {"sizeof SYSTEM_EVENT", sizeof(SYSTEM_EVENT), 2},
        {"sizeof HANDLE_PTR", sizeof(HANDLE_PTR), 8},
        {"sizeof PROPERTY_UNITS", sizeof(PROPERTY_UNITS), 4},
        {"sizeof RealTimeStylusDataInterest", sizeof(RealTimeStylusDataInterest), 4},
        {"sizeof TabletDeviceKind", sizeof(TabletDeviceKind), 4},
        {"sizeof StylusQueue", sizeof(StylusQueue), 4},
        {"sizeof RealTimeStylusLockType", sizeof(RealTimeStylusLockType), 4},
        {"sizeof TabletHardwareCapabilities", sizeof(TabletHardwareCapabilities), 4},
        {"sizeof TabletPropertyMetricUnit", sizeof(TabletPropertyMetricUnit), 4},
    };
    // EXPECT lets the loop go on, so one run lists every field that is off.
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.documented) << c.field;
}

// Covers just the values listed; an enumerator without a row can change unnoticed.
TEST(TabletPcTypesLayout, EnumerationValues)
{
    // long long holds both signed and unsigned 32-bit values. RTSDI_AllData is cast to unsigned
    // first, because with a signed underlying type it would widen to -1 and not match 0xFFFFFFFF.
    // RTSDI_DefaultEvents, 0x9386, contains the 0x100 bit of RTSDI_Packets but not the 0x10000 of
    // RTSDI_UpdateMapping.
    struct {
        const char* name;
        long long actual;
        long long documented;
    } cases[] = {
        {"PROPERTY_UNITS_CENTIMETERS", PROPERTY_UNITS_CENTIMETERS, 2},
        {"PROPERTY_UNITS_CANDELA", PROPERTY_UNITS_CANDELA, 16},
        {"RTSDI_AllData", static_cast<unsigned>(RTSDI_AllData), 0xFFFFFFFFll},
        {"RTSDI_Packets", RTSDI_Packets, 0x100},
        {"RTSDI_UpdateMapping", RTSDI_UpdateMapping, 0x10000},
        {"RTSDI_DefaultEvents", RTSDI_DefaultEvents, 0x9386},
        {"AsyncStylusQueue", AsyncStylusQueue, 3},
        {"TDK_Mouse", TDK_Mouse, 0},
        {"TDK_Pen", TDK_Pen, 1},
        {"TDK_Touch", TDK_Touch, 2},
        {"RTSLT_AsyncObjLock", RTSLT_AsyncObjLock, 0xD},
        {"THWC_Integrated", THWC_Integrated, 1},
        {"THWC_CursorMustTouch", THWC_CursorMustTouch, 2},
        {"THWC_HardProximity", THWC_HardProximity, 4},
        {"THWC_CursorsHavePhysicalIds", THWC_CursorsHavePhysicalIds, 8},
        {"TPMU_Centimeters", TPMU_Centimeters, 2},
        {"TPMU_Grams", TPMU_Grams, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.documented) << c.name;
}
