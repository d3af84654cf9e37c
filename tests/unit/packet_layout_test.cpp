/*
 * Checks how packet_layout turns a list of wanted GUIDs into the fields of a packet for one
 * described pen. X and Y lead whatever was asked for, then each supported property follows once,
 * at the place where the request first names it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tablet_evdev_builder.h"
#include "tabletpc/linux/packet_layout.h"

using namespace tablet_test;
using namespace tabletpc;

TEST(PacketLayout, XAndYFirstThenSupportedDesiredInOrder)
{
    using p = packet_property;
    // Of the properties requested below, Z and the contact id are known ones that this pen lacks,
    // while packet status and timer tick are offered although no axis here stands for them. The
    // GUID `unknown` has to be passed over just as quietly as the lacking ones.
    const evdev_ptr evdev = build_evdev(
        with_xy().key(BTN_TOOL_PEN).axis(ABS_PRESSURE, absinfo(0, 2047)).axis(ABS_TILT_X, absinfo(-64, 63)));
    const tablet_device pen = describe_device(evdev.get(), "/dev/input/event2", 2).value();
    const GUID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    struct {
        const char* what;
        std::vector<GUID> desired;
        std::vector<packet_property> expected;
    } cases[] = {
        {"nothing desired", {}, {p::x, p::y}},
        {"desired order, X and Y not repeated",
         {guid_of(p::normal_pressure), guid_of(p::y), guid_of(p::packet_status), guid_of(p::x)},
         {p::x, p::y, p::normal_pressure, p::packet_status}},
        {"unsupported, unknown and repeated ones left out",
         {guid_of(p::z), unknown, guid_of(p::x_tilt_orientation), guid_of(p::timer_tick),
          guid_of(p::x_tilt_orientation), guid_of(p::device_contact_id)},
         {p::x, p::y, p::x_tilt_orientation, p::timer_tick}},
        {"default", default_desired_properties(), {p::x, p::y, p::normal_pressure}},
    };
    for (const auto& c : cases) {
        std::vector<packet_property> got;
        for (const supported_property& s : packet_layout(pen, c.desired)) {
            got.push_back(s.property);
            EXPECT_EQ(s.guid, guid_of(s.property));
            // Records carry the tablet's own metrics.
            EXPECT_EQ(s.metrics.nLogicalMax, pen.property(s.property)->metrics.nLogicalMax);
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}
