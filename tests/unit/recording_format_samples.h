// A recorded device, and a table of events with the line each should
// make, for the recording formats' tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tabletpc/linux/evemu_format.h"

namespace recording_test {

inline input_absinfo range(int minimum, int maximum, int resolution = 0, int value = 0)
{
    input_absinfo info{};
    info.value = value;
    info.minimum = minimum;
    info.maximum = maximum;
    info.fuzz = 4;
    info.resolution = resolution;
    return info;
}

// A direct pen with a pressure axis, a barrel button and serial numbers,
// whose name holds a line break.
inline tabletpc::evemu_device pen()
{
    tabletpc::evemu_device d;
    d.name = "Tablet\nPen";
    d.id = {0x0003, 0x056a, 0x0027, 0x0110};
    d.properties = {INPUT_PROP_DIRECT};
    d.codes[EV_SYN] = {SYN_REPORT, SYN_DROPPED};
    d.codes[EV_KEY] = {BTN_TOOL_PEN, BTN_TOUCH, BTN_STYLUS};
    d.codes[EV_ABS] = {ABS_X, ABS_Y, ABS_PRESSURE};
    d.codes[EV_MSC] = {MSC_SERIAL};
    d.axes[ABS_X] = range(0, 44704, 200, 9600);
    d.axes[ABS_Y] = range(0, 27940, 200);
    d.axes[ABS_PRESSURE] = range(-1023, 1023);
    return d;
}

struct event_line_row {
    std::int64_t microseconds;
    unsigned int type, code;
    int value;
    const char* expected;
};

template <typename Format> void expect_event_lines(const std::vector<event_line_row>& rows, Format format)
{
    for (const event_line_row& r : rows) {
        input_event event{};
        event.type = static_cast<__u16>(r.type);
        event.code = static_cast<__u16>(r.code);
        event.value = r.value;
        EXPECT_EQ(format(r.microseconds, event), r.expected);
    }
}

}  // namespace recording_test
