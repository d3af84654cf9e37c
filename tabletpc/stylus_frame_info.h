// The project's own interface on the real-time stylus object, for what the
// platform's interfaces do not tell a plugin: the device's own time of the
// frame being delivered, how many frames came and how much input was lost,
// and the kernel's names of tools and buttons. A stylus that does not
// answer it (the Windows one) leaves plugins to their own clock.
#pragma once

#include <cstdint>

#include "tabletpc/tabletpc.h"

// The frame whose notifications are being delivered.
struct STYLUS_FRAME_INFO {
    TABLET_CONTEXT_ID tcid;
    std::uint64_t serial;                 // counts the frames delivered since enabling, from 1
    std::int64_t deviceTimeMicroseconds;  // the device's (kernel's) time of the frame
    BOOL hasToolType;                     // the tablet reports a tool-type id (ABS_MISC)
    LONG toolType;                        // its value after the frame
    // What the findings need of the frame (0 where the stylus does not tell):
    std::uint64_t changedAxes;   // bit n: the absolute axis n (0 to 63) changed value in it
    ULONG toolKeysDown;          // bit i: the tool key BTN_TOOL_PEN + i is down after it
    ULONG buttonsDown;           // bit i: the barrel button of k_barrel_button_guids[i] is down after it
    // When the frame was read, on the clock of its time (CLOCK_MONOTONIC):
    // only where that clock could be set on a kernel node.
    BOOL hasReadTime;
    std::int64_t readTimeMicroseconds;
};

// One tablet's input since enabling: every frame read (those without a
// tool in range too), and what never reached the plugins.
struct STYLUS_INPUT_COUNTS {
    std::uint64_t framesRead;          // delivered or not
    std::uint64_t droppedReports;      // times the device said it dropped events (SYN_DROPPED)
    std::uint64_t framesNotDelivered;  // frames read but not delivered when the stylus stopped
    std::uint64_t eventsLost;          // events read but lost: stale after SYN_DROPPED, or cut off
};

inline constexpr IID IID_IStylusFrameInfo = {0x6C1D4E2C, 0x93A7, 0x4F0E, {0x8B, 0x5D, 0x21, 0x7C, 0x4A, 0x90, 0xE3, 0x16}};

struct IStylusFrameInfo : IUnknown {
    // Only inside a notification, on the stylus thread; E_UNEXPECTED elsewhere.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentFrame(STYLUS_FRAME_INFO* frame) = 0;
    // On the stylus thread, or while the stylus is disabled (after it ran).
    virtual HRESULT STDMETHODCALLTYPE GetInputCounts(TABLET_CONTEXT_ID tcid, STYLUS_INPUT_COUNTS* counts) = 0;
    // The kernel's name of a stylus' tool key (BTN_TOOL_PEN, ...) and of a
    // button of a tablet (BTN_STYLUS, ...): text that lives as long as the
    // process. S_FALSE with null where there is none.
    virtual HRESULT STDMETHODCALLTYPE GetToolName(STYLUS_ID stylus, const char** name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetButtonName(TABLET_CONTEXT_ID tcid, const GUID* button,
                                                    const char** name) = 0;

protected:
    ~IStylusFrameInfo() = default;
};

// What a tablet's frames held, so that a tablet whose frames gave no
// notification can be told apart (frames with nothing in them, a tool key
// that never came, positions on other axes than X and Y), and how their
// times went.
struct STYLUS_INPUT_CONTENT {
    std::uint64_t framesWithEvents;  // frames with an event besides their SYN_REPORT
    BOOL hasToolKeys;                // its tools come into range by tool keys (BTN_TOOL_*)
    BOOL toolKeyPressed;             // one of them came
    std::uint64_t changedAxes;       // bit n: the absolute axis n (0 to 63) changed in a frame
    std::uint64_t framesWithOddTimes;  // stamped with a time the kernel never gives
    std::uint64_t framesBackInTime;    // stamped before the frame ahead of them
    // Frames that moved X or Y while no tool was in range, before or after
    // them (a tablet whose tools have keys, a touch screen), and the first
    // few of them: the time and where they moved to, in packet units.
    std::uint64_t framesMovingOutOfRange;
    ULONG firstMovingCount;
    struct moving_frame {
        std::int64_t deviceTimeMicroseconds;
        LONG x, y;
    } firstMoving[8];
    // Whether the frames' read times are told (STYLUS_FRAME_INFO), or why not.
    ULONG readTimes;
};

// STYLUS_INPUT_CONTENT::readTimes
inline constexpr ULONG k_read_times_unknown = 0;   // the stylus does not tell
inline constexpr ULONG k_read_times_told = 1;
inline constexpr ULONG k_read_times_replayed = 2;  // not a kernel node: times are a recording's
inline constexpr ULONG k_read_times_refused = 3;   // the node refused CLOCK_MONOTONIC

inline constexpr IID IID_IStylusInputContent = {0x2F8B7D40, 0x51C6, 0x4A9E, {0xB2, 0x0D, 0x6E, 0x93, 0x18, 0xC4, 0x7A, 0x55}};

struct IStylusInputContent : IUnknown {
    // On the stylus thread, or while the stylus is disabled (after it ran).
    virtual HRESULT STDMETHODCALLTYPE GetInputContent(TABLET_CONTEXT_ID tcid, STYLUS_INPUT_CONTENT* content) = 0;
    // The kernel's name of absolute axis `axis` (ABS_X, ...): text that
    // lives as long as the process. S_FALSE with null where there is none.
    virtual HRESULT STDMETHODCALLTYPE GetAxisName(ULONG axis, const char** name) = 0;

protected:
    ~IStylusInputContent() = default;
};

#ifndef _WIN32
PLATFORM_DECLARE_INTERFACE_ID(IStylusFrameInfo, IID_IStylusFrameInfo);
PLATFORM_DECLARE_INTERFACE_ID(IStylusInputContent, IID_IStylusInputContent);
#endif
