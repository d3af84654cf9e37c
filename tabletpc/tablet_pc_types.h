// The Tablet PC enumerations and records both builds declare alike: on
// Windows where the toolchain lacks rtscom.h (mingw-w64 has none of these),
// on Linux for the stand-in. Laid out as Microsoft documents them for x64
// (4-byte enumerations, natural alignment); the layout test in tests/unit
// checks sizes, offsets and values in both builds. The interfaces stay
// apart: Windows' follow the SDK's vtables, the stand-in's hold only what the
// program calls.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#include <tpcshrd.h>  // TABLET_CONTEXT_ID, CURSOR_ID, SYSTEM_EVENT
#else
#include "winapi_linux/guid.h"
#include "winapi_linux/win_types.h"

// What tpcshrd.h declares on Windows.
using TABLET_CONTEXT_ID = DWORD;
using CURSOR_ID = DWORD;
using SYSTEM_EVENT = USHORT;
#endif

// A UTF-16 code unit, as Windows' WCHAR is; the stand-in's WCHAR holds a
// whole code point in 4 bytes.
#ifdef _WIN32
using tablet_pc_utf16_unit = WCHAR;
#else
using tablet_pc_utf16_unit = char16_t;
#endif

// ---- enumerations ------------------------------------------------------------
// Each with a fixed 4-byte type, so a value from a device that names none
// of the enumerators is still a value of the type.

enum PROPERTY_UNITS : std::int32_t {
    PROPERTY_UNITS_DEFAULT = 0,
    PROPERTY_UNITS_INCHES = 1,
    PROPERTY_UNITS_CENTIMETERS = 2,
    PROPERTY_UNITS_DEGREES = 3,
    PROPERTY_UNITS_RADIANS = 4,
    PROPERTY_UNITS_SECONDS = 5,
    PROPERTY_UNITS_POUNDS = 6,
    PROPERTY_UNITS_GRAMS = 7,
    PROPERTY_UNITS_SILINEAR = 8,
    PROPERTY_UNITS_SIROTATION = 9,
    PROPERTY_UNITS_ENGLINEAR = 10,
    PROPERTY_UNITS_ENGROTATION = 11,
    PROPERTY_UNITS_SLUGS = 12,
    PROPERTY_UNITS_KELVIN = 13,
    PROPERTY_UNITS_FAHRENHEIT = 14,
    PROPERTY_UNITS_AMPERE = 15,
    PROPERTY_UNITS_CANDELA = 16,
};

enum RealTimeStylusDataInterest : std::uint32_t {
    RTSDI_AllData = 0xFFFFFFFF,
    RTSDI_None = 0x0,
    RTSDI_Error = 0x1,
    RTSDI_RealTimeStylusEnabled = 0x2,
    RTSDI_RealTimeStylusDisabled = 0x4,
    RTSDI_StylusNew = 0x8,
    RTSDI_StylusInRange = 0x10,
    RTSDI_InAirPackets = 0x20,
    RTSDI_StylusOutOfRange = 0x40,
    RTSDI_StylusDown = 0x80,
    RTSDI_Packets = 0x100,
    RTSDI_StylusUp = 0x200,
    RTSDI_StylusButtonUp = 0x400,
    RTSDI_StylusButtonDown = 0x800,
    RTSDI_SystemEvents = 0x1000,
    RTSDI_TabletAdded = 0x2000,
    RTSDI_TabletRemoved = 0x4000,
    RTSDI_CustomStylusDataAdded = 0x8000,
    RTSDI_UpdateMapping = 0x10000,
    RTSDI_DefaultEvents = 0x9386,
};

enum StylusQueue : std::int32_t {
    SyncStylusQueue = 1,
    AsyncStylusQueueImmediate = 2,
    AsyncStylusQueue = 3,
};

enum TabletDeviceKind : std::int32_t {
    TDK_Mouse = 0,
    TDK_Pen = 1,
    TDK_Touch = 2,
};

enum RealTimeStylusLockType : std::int32_t {
    RTSLT_ObjLock = 0x1,
    RTSLT_SyncEventLock = 0x2,
    RTSLT_AsyncEventLock = 0x4,
    RTSLT_ExcludeCallback = 0x8,
    RTSLT_SyncObjLock = 0xB,
    RTSLT_AsyncObjLock = 0xD,
};

// ---- records -----------------------------------------------------------------

typedef CURSOR_ID STYLUS_ID;

struct PROPERTY_METRICS {
    LONG nLogicalMin;
    LONG nLogicalMax;
    PROPERTY_UNITS Units;
    FLOAT fResolution;
};

struct PACKET_PROPERTY {
    GUID guid;
    PROPERTY_METRICS PropertyMetrics;
};

struct SYSTEM_EVENT_DATA {
    BYTE bModifier;
    tablet_pc_utf16_unit wKey;
    LONG xPos;
    LONG yPos;
    BYTE bCursorMode;
    DWORD dwButtonState;
};

struct StylusInfo {
    TABLET_CONTEXT_ID tcid;
    STYLUS_ID cid;
    BOOL bIsInvertedCursor;
};
