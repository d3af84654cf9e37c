#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tablet_evdev_builder.h"
#include "tabletpc/linux/packet_layout.h"
#include "tabletpc/linux/stylus_frames.h"

using namespace tablet_test;
using namespace tabletpc;

namespace {

tablet_device describe(evdev_spec spec)
{
    const evdev_ptr evdev = build_evdev(spec);
    return describe_device(evdev.get(), "/dev/input/event5", 5).value();
}

// An Intuos-like pen: tool keys, an eraser, a barrel button, pressure,
// tilt and serial numbers; 200 units per mm.
evdev_spec intuos_pen()
{
    return evdev_spec()
        .axis(ABS_X, absinfo(0, 44704, 200))
        .axis(ABS_Y, absinfo(0, 27940, 200))
        .axis(ABS_PRESSURE, absinfo(0, 2047))
        .axis(ABS_DISTANCE, absinfo(0, 63))
        .axis(ABS_TILT_X, absinfo(0, 127))
        .key(BTN_TOOL_PEN)
        .key(BTN_TOOL_RUBBER)
        .key(BTN_TOUCH)
        .key(BTN_STYLUS)
        .key(BTN_STYLUS2)
        .msc(MSC_SERIAL);
}

// A professional pen tablet's other tools, beside pen and eraser.
evdev_spec every_tool_pen()
{
    return intuos_pen()
        .key(BTN_TOOL_BRUSH)
        .key(BTN_TOOL_PENCIL)
        .key(BTN_TOOL_AIRBRUSH)
        .key(BTN_TOOL_MOUSE)
        .key(BTN_TOOL_LENS)
        .axis(ABS_MISC, absinfo(0, 0));
}

evdev_spec bare_pen() { return with_xy().key(BTN_STYLUS).key(BTN_TOUCH).axis(ABS_PRESSURE, absinfo(0, 255)); }

evdev_spec absolute_mouse() { return with_xy().key(BTN_LEFT).key(BTN_RIGHT).key(BTN_MIDDLE); }

// A type-A touch screen: contacts one after another, each ended by
// SYN_MT_REPORT, without slots or tracking ids.
evdev_spec type_a_touch_screen()
{
    return with_xy()
        .prop(INPUT_PROP_DIRECT)
        .key(BTN_TOUCH)
        .axis(ABS_MT_POSITION_X, absinfo(0, 1000, 10))
        .axis(ABS_MT_POSITION_Y, absinfo(0, 500, 10))
        .axis(ABS_MT_PRESSURE, absinfo(0, 255));
}

evdev_spec touch_screen()
{
    return with_xy()
        .prop(INPUT_PROP_DIRECT)
        .key(BTN_TOUCH)
        .axis(ABS_MT_SLOT, absinfo(0, 9))
        .axis(ABS_MT_POSITION_X, absinfo(0, 1000, 10))
        .axis(ABS_MT_POSITION_Y, absinfo(0, 500, 10))
        .axis(ABS_MT_TRACKING_ID, absinfo(0, 65535))
        .axis(ABS_MT_TOUCH_MAJOR, absinfo(0, 255));
}

const char* name_of(stylus_event_kind kind)
{
    switch (kind) {
    case stylus_event_kind::in_range: return "in";
    case stylus_event_kind::button_down: return "bdown";
    case stylus_event_kind::down: return "down";
    case stylus_event_kind::up: return "up";
    case stylus_event_kind::packets: return "pkt";
    case stylus_event_kind::in_air_packets: return "air";
    case stylus_event_kind::button_up: return "bup";
    case stylus_event_kind::out_of_range: return "out";
    }
    return "?";
}

// One frame's notifications as words: "in air", "bdown pkt"; a button
// names its index, another stylus than the first shows as "@id", the
// eraser as "!".
std::string words(const notification_batch& batch, local_stylus_id usual_stylus)
{
    std::ostringstream text;
    for (const stylus_notification& n : batch.notifications) {
        if (text.tellp() > 0)
            text << ' ';
        text << name_of(n.kind);
        if (n.button != nullptr)
            text << (n.button - k_barrel_button_guids);
        if (n.stylus != usual_stylus)
            text << '@' << n.stylus;
        if (n.inverted)
            text << '!';
        if (n.replaced)
            text << '~';
    }
    return text.str();
}

struct frame {
    std::vector<ev> events;  // a SYN_REPORT is added
    const char* expected;
};

// Feeds every frame and returns what each one gave, as words.
std::vector<std::string> decode(const evdev_spec& spec, const std::vector<frame>& frames, local_stylus_id usual,
                                bool multi_touch = false)
{
    const tablet_device device = describe(spec);
    frame_decoder decoder(device, packet_layout(device, default_desired_properties()), multi_touch);
    std::vector<std::string> result;
    for (const frame& f : frames) {
        notification_batch batch;
        for (const ev& e : f.events) {
            input_event event{};
            event.type = static_cast<std::uint16_t>(e.type);
            event.code = static_cast<std::uint16_t>(e.code);
            event.value = e.value;
            EXPECT_FALSE(decoder.feed(event)) << "only SYN_REPORT ends a frame";
        }
        input_event report{};
        report.type = EV_SYN;
        report.code = SYN_REPORT;
        EXPECT_TRUE(decoder.feed(report));
        decoder.end_frame(0, batch);
        result.push_back(words(batch, usual));
    }
    return result;
}

std::vector<std::string> expected_of(const std::vector<frame>& frames)
{
    std::vector<std::string> result;
    for (const frame& f : frames)
        result.push_back(f.expected);
    return result;
}

}  // namespace

TEST(StylusFrames, NotificationOrderPerDevice)
{
    constexpr local_stylus_id pen = 1, single = 0, contact0 = k_first_contact_id;
    struct {
        const char* what;
        evdev_spec spec;
        local_stylus_id usual;
        bool multi_touch;
        std::vector<frame> frames;
    } cases[] = {
        {"pen stroke", intuos_pen(), pen, false,
         {
             {{{EV_ABS, ABS_X, 9600}}, ""},  // nothing in range yet
             {{{EV_ABS, ABS_X, 9600}, {EV_MSC, MSC_SERIAL, 7}, {EV_KEY, BTN_TOOL_PEN, 1}}, "in air"},
             {{{EV_ABS, ABS_X, 9680}}, "air"},
             {{{EV_ABS, ABS_PRESSURE, 53}, {EV_KEY, BTN_TOUCH, 1}}, "down"},
             {{{EV_ABS, ABS_X, 9700}}, "pkt"},
             {{{EV_KEY, BTN_STYLUS, 1}}, "bdown0 pkt"},
             {{{EV_ABS, ABS_X, 9720}}, "pkt"},
             {{{EV_KEY, BTN_STYLUS, 0}}, "pkt bup0"},
             {{{EV_ABS, ABS_PRESSURE, 0}, {EV_KEY, BTN_TOUCH, 0}}, "up"},
             {{{EV_ABS, ABS_DISTANCE, 7}}, "air"},
             {{{EV_KEY, BTN_TOOL_PEN, 0}}, "out"},
             {{{EV_ABS, ABS_X, 1}}, ""},
         }},
        {"everything in one frame, both ways", intuos_pen(), pen, false,
         {
             {{{EV_KEY, BTN_TOOL_PEN, 1}, {EV_KEY, BTN_TOUCH, 1}, {EV_KEY, BTN_STYLUS, 1}, {EV_KEY, BTN_STYLUS2, 1}},
              "in bdown0 bdown1 down"},
             {{{EV_KEY, BTN_STYLUS2, 0}, {EV_KEY, BTN_TOUCH, 0}}, "up bup1"},
             {{{EV_KEY, BTN_TOUCH, 1}}, "down"},
             // Leaving range while touching and holding a button.
             {{{EV_KEY, BTN_TOOL_PEN, 0}}, "up bup0 out"},
         }},
        {"eraser, and a tool switch in one frame", intuos_pen(), pen, false,
         {
             {{{EV_KEY, BTN_TOOL_RUBBER, 1}}, "in@2! air@2!"},
             {{{EV_KEY, BTN_TOUCH, 1}}, "down@2!"},
             {{{EV_KEY, BTN_TOUCH, 0}}, "up@2!"},
             {{{EV_KEY, BTN_TOOL_RUBBER, 0}, {EV_KEY, BTN_TOOL_PEN, 1}}, "out@2! in air"},
             {{{EV_KEY, BTN_TOOL_PEN, 0}}, "out"},
         }},
        {"every tool key brings its own cursor", every_tool_pen(), pen, false,
         {
             {{{EV_KEY, BTN_TOOL_BRUSH, 1}, {EV_ABS, ABS_MISC, 0x802}, {EV_MSC, MSC_SERIAL, 0x1234}}, "in@3 air@3"},
             {{{EV_KEY, BTN_TOOL_BRUSH, 0}}, "out@3"},
             {{{EV_KEY, BTN_TOOL_PENCIL, 1}, {EV_ABS, ABS_MISC, 0x120802}}, "in@4 air@4"},
             {{{EV_KEY, BTN_TOUCH, 1}}, "down@4"},
             {{{EV_ABS, ABS_X, 9}}, "pkt@4"},
             // Pencil to airbrush in one frame, the tip still down.
             {{{EV_KEY, BTN_TOOL_PENCIL, 0}, {EV_KEY, BTN_TOOL_AIRBRUSH, 1}}, "up@4 out@4 in@5 down@5"},
             {{{EV_KEY, BTN_TOUCH, 0}, {EV_KEY, BTN_TOOL_AIRBRUSH, 0}}, "up@5 out@5"},
             {{{EV_KEY, BTN_TOOL_MOUSE, 1}}, "in@7 air@7"},
             {{{EV_KEY, BTN_TOOL_MOUSE, 0}, {EV_KEY, BTN_TOOL_LENS, 1}}, "out@7 in@8 air@8"},
             {{{EV_KEY, BTN_TOOL_LENS, 0}}, "out@8"},
         }},
        {"another tool of one kind: only the serial changes", intuos_pen(), pen, false,
         {
             // The serial comes a frame after the tool key: not a new tool.
             {{{EV_KEY, BTN_TOOL_PEN, 1}}, "in air"},
             {{{EV_MSC, MSC_SERIAL, -1686110160}}, "air"},
             {{{EV_KEY, BTN_TOUCH, 1}, {EV_MSC, MSC_SERIAL, -1686110160}}, "down"},
             {{{EV_MSC, MSC_SERIAL, -494927427}}, "up out in down"},
             {{{EV_KEY, BTN_TOUCH, 0}, {EV_MSC, MSC_SERIAL, -494927427}}, "up"},
             {{{EV_MSC, MSC_SERIAL, -1686110160}, {EV_KEY, BTN_STYLUS, 1}}, "out in bdown0 air"},
             {{{EV_KEY, BTN_TOOL_PEN, 0}, {EV_KEY, BTN_STYLUS, 0}}, "bup0 out"},
         }},
        {"pen without tool keys", bare_pen(), single, false,
         {
             {{{EV_ABS, ABS_X, 10}}, "in air"},
             {{{EV_KEY, BTN_TOUCH, 1}}, "down"},
             {{{EV_ABS, ABS_X, 11}}, "pkt"},
             {{{EV_KEY, BTN_TOUCH, 0}}, "up"},
             {{}, "air"},
         }},
        {"mouse: the left button is the tip", absolute_mouse(), single, false,
         {
             {{{EV_ABS, ABS_X, 10}}, "in air"},
             {{{EV_KEY, BTN_LEFT, 1}}, "down"},
             {{{EV_KEY, BTN_RIGHT, 1}}, "bdown0 pkt"},
             {{{EV_KEY, BTN_RIGHT, 0}, {EV_KEY, BTN_MIDDLE, 1}, {EV_KEY, BTN_LEFT, 0}}, "bdown1 up bup0"},
             {{{EV_KEY, BTN_TOUCH, 1}}, "air"},  // not a mouse's tip
             {{{EV_KEY, BTN_MIDDLE, 0}}, "air bup1"},
         }},
        {"touch tap, multi-touch off", touch_screen(), single, false,
         {
             {{{EV_ABS, ABS_MT_SLOT, 0}, {EV_ABS, ABS_MT_TRACKING_ID, 17}, {EV_KEY, BTN_TOUCH, 1}}, "in down"},
             {{{EV_ABS, ABS_X, 20}}, "pkt"},
             {{{EV_ABS, ABS_MT_SLOT, 1}, {EV_ABS, ABS_MT_TRACKING_ID, 18}}, "pkt"},  // a second finger: same cursor
             {{{EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_ABS, ABS_MT_SLOT, 0}, {EV_ABS, ABS_MT_TRACKING_ID, -1},
               {EV_KEY, BTN_TOUCH, 0}},
              "up out"},
             {{{EV_ABS, ABS_X, 30}}, ""},
         }},
        {"two fingers, multi-touch on", touch_screen(), contact0, true,
         {
             {{{EV_ABS, ABS_MT_SLOT, 0}, {EV_ABS, ABS_MT_TRACKING_ID, 17}, {EV_KEY, BTN_TOUCH, 1}}, "in down"},
             {{{EV_ABS, ABS_MT_SLOT, 1}, {EV_ABS, ABS_MT_TRACKING_ID, 18}}, "pkt in@17 down@17"},
             {{{EV_ABS, ABS_MT_SLOT, 0}, {EV_ABS, ABS_MT_TRACKING_ID, -1}}, "up out pkt@17"},
             {{{EV_ABS, ABS_MT_SLOT, 1}, {EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_KEY, BTN_TOUCH, 0}}, "up@17 out@17"},
         }},
        {"a slot's tracking id replaced without a lift: the old contact leaves first", touch_screen(), contact0,
         true,
         {
             {{{EV_ABS, ABS_MT_SLOT, 0}, {EV_ABS, ABS_MT_TRACKING_ID, 40}, {EV_KEY, BTN_TOUCH, 1}}, "in down"},
             {{{EV_ABS, ABS_MT_TRACKING_ID, 41}}, "up out~ in down"},
             {{{EV_ABS, ABS_MT_SLOT, 2}, {EV_ABS, ABS_MT_TRACKING_ID, 42}, {EV_ABS, ABS_MT_SLOT, 1},
               {EV_ABS, ABS_MT_TRACKING_ID, 43}},
              "pkt in@17 down@17 in@18 down@18"},  // slot order, not event order
             {{{EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_ABS, ABS_MT_SLOT, 0}, {EV_ABS, ABS_MT_TRACKING_ID, -1},
               {EV_ABS, ABS_MT_SLOT, 2}, {EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_KEY, BTN_TOUCH, 0}},
              "up out up@17 out@17 up@18 out@18"},
         }},
        {"type A: each SYN_MT_REPORT ends a contact", type_a_touch_screen(), contact0, true,
         {
             {{{EV_ABS, ABS_MT_POSITION_X, 10}, {EV_SYN, SYN_MT_REPORT, 0}, {EV_KEY, BTN_TOUCH, 1}}, "in down"},
             {{{EV_ABS, ABS_MT_POSITION_X, 11}, {EV_SYN, SYN_MT_REPORT, 0}, {EV_ABS, ABS_MT_POSITION_X, 90},
               {EV_SYN, SYN_MT_REPORT, 0}},
              "pkt in@17 down@17"},
             {{{EV_ABS, ABS_MT_POSITION_X, 12}, {EV_SYN, SYN_MT_REPORT, 0}}, "pkt up@17 out@17"},
             // The last contact without its SYN_MT_REPORT still counts.
             {{{EV_ABS, ABS_MT_POSITION_X, 13}, {EV_SYN, SYN_MT_REPORT, 0}, {EV_ABS, ABS_MT_POSITION_X, 95}},
              "pkt in@17 down@17"},
             // A lone SYN_MT_REPORT: no contacts.
             {{{EV_SYN, SYN_MT_REPORT, 0}, {EV_KEY, BTN_TOUCH, 0}}, "up out up@17 out@17"},
             {{}, ""},
         }},
        {"type A, multi-touch off: one cursor on the single-touch axes", type_a_touch_screen(), single, false,
         {
             {{{EV_ABS, ABS_MT_POSITION_X, 10}, {EV_SYN, SYN_MT_REPORT, 0}, {EV_ABS, ABS_MT_POSITION_X, 90},
               {EV_SYN, SYN_MT_REPORT, 0}, {EV_KEY, BTN_TOUCH, 1}},
              "in down"},
             {{{EV_SYN, SYN_MT_REPORT, 0}, {EV_KEY, BTN_TOUCH, 0}}, "up out"},
         }},
        {"a pen with multi-touch on is the pen", intuos_pen(), pen, true,
         {
             {{{EV_KEY, BTN_TOOL_PEN, 1}, {EV_KEY, BTN_TOUCH, 1}}, "in down"},
             {{{EV_KEY, BTN_TOUCH, 0}, {EV_KEY, BTN_TOOL_PEN, 0}}, "up out"},
         }},
        {"SYN_DROPPED inside a frame: the synced state makes the frame", intuos_pen(), pen, false,
         {
             {{{EV_KEY, BTN_TOOL_PEN, 1}}, "in air"},
             {{{EV_ABS, ABS_X, 100}, {EV_SYN, SYN_DROPPED, 0}, {EV_ABS, ABS_X, 120}, {EV_KEY, BTN_TOUCH, 1}},
              "down"},
             {{{EV_SYN, SYN_DROPPED, 0}, {EV_KEY, BTN_TOUCH, 0}, {EV_KEY, BTN_TOOL_PEN, 0}}, "up out"},
         }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.spec, c.frames, c.usual, c.multi_touch), expected_of(c.frames)) << c.what;
}

namespace {

input_event event_of(unsigned int type, unsigned int code, int value)
{
    input_event event{};
    event.type = static_cast<std::uint16_t>(type);
    event.code = static_cast<std::uint16_t>(code);
    event.value = value;
    return event;
}

std::vector<GUID> every_property()
{
    std::vector<GUID> all;
    for (std::size_t i = 0; i < k_packet_property_count; ++i)
        all.push_back(guid_of(static_cast<packet_property>(i)));
    return all;
}

// The packet of the notification of `kind`; fails the test without one.
std::vector<LONG> packet_of(const notification_batch& batch, stylus_event_kind kind, std::size_t size)
{
    for (const stylus_notification& n : batch.notifications) {
        if (n.kind == kind)
            return std::vector<LONG>(batch.values.begin() + static_cast<std::ptrdiff_t>(n.packet),
                                     batch.values.begin() + static_cast<std::ptrdiff_t>(n.packet + size));
    }
    ADD_FAILURE() << "no " << name_of(kind);
    return {};
}

}  // namespace

TEST(StylusFrames, PacketValues)
{
    // Layout for this pen: X, Y, Z, PACKET_STATUS, TIMER_TICK,
    // SERIAL_NUMBER, NORMAL_PRESSURE, X_TILT.
    const tablet_device device = describe(intuos_pen().axis(ABS_X, absinfo(-100, 44704, 200)));
    frame_decoder decoder(device, packet_layout(device, every_property()), false);
    ASSERT_EQ(decoder.packet_size(), 8u);
    struct {
        std::vector<input_event> events;
        LONG tick;
        stylus_event_kind kind;
        std::vector<LONG> expected;
    } frames[] = {
        // X from the minimum -100 at 200 units per mm: 9700 units = 48.5 mm.
        {{event_of(EV_ABS, ABS_X, 9600), event_of(EV_ABS, ABS_Y, 8000), event_of(EV_ABS, ABS_DISTANCE, 40),
          event_of(EV_ABS, ABS_TILT_X, 70), event_of(EV_MSC, MSC_SERIAL, 578837976),
          event_of(EV_KEY, BTN_TOOL_PEN, 1)},
         5, stylus_event_kind::in_air_packets, {4850, 4000, 40, 0, 5, 578837976, 0, 70}},
        // Odd device units round to the nearest ink unit.
        {{event_of(EV_ABS, ABS_X, 9601), event_of(EV_ABS, ABS_PRESSURE, 53), event_of(EV_KEY, BTN_TOUCH, 1)}, 10,
         stylus_event_kind::down, {4851, 4000, 40, 1, 10, 578837976, 53, 70}},
        {{event_of(EV_KEY, BTN_STYLUS, 1), event_of(EV_ABS, ABS_PRESSURE, 2047)}, 15, stylus_event_kind::packets,
         {4851, 4000, 40, 1 | 8, 15, 578837976, 2047, 70}},
        {{event_of(EV_KEY, BTN_TOUCH, 0), event_of(EV_ABS, ABS_PRESSURE, 0)}, 20, stylus_event_kind::up,
         {4851, 4000, 40, 8, 20, 578837976, 0, 70}},
        {{event_of(EV_KEY, BTN_TOOL_PEN, 0), event_of(EV_KEY, BTN_STYLUS, 0), event_of(EV_KEY, BTN_TOOL_RUBBER, 1),
          event_of(EV_MSC, MSC_SERIAL, -5)},
         25, stylus_event_kind::in_air_packets, {4851, 4000, 40, 2, 25, -5, 0, 70}},
        // Values outside the axis' range pass through, and convert
        // without overflow.
        {{event_of(EV_ABS, ABS_X, 2147483647), event_of(EV_ABS, ABS_Y, -2147483647 - 1),
          event_of(EV_ABS, ABS_TILT_X, -9999)},
         30, stylus_event_kind::in_air_packets, {1073741874, -1073741824, 40, 2, 30, -5, 0, -9999}},
    };
    for (const auto& f : frames) {
        notification_batch batch;
        for (const input_event& e : f.events)
            decoder.feed(e);
        ASSERT_TRUE(decoder.feed(event_of(EV_SYN, SYN_REPORT, 0)));
        decoder.end_frame(f.tick, batch);
        EXPECT_EQ(packet_of(batch, f.kind, decoder.packet_size()), f.expected) << "tick " << f.tick;
    }
}

TEST(StylusFrames, TouchScreenValuesFollowTheContact)
{
    const tablet_device device = describe(touch_screen());
    const std::vector<GUID> desired = {guid_of(packet_property::width),
                                       guid_of(packet_property::device_contact_id)};
    struct {
        bool multi_touch;
        // X, Y, WIDTH, DEVICE_CONTACT_ID of the second finger's down packet
        std::vector<LONG> second_down;
    } cases[] = {
        // Off: one cursor on the single-touch axes and the first contact.
        {false, {5000, 2000, 9, 17}},
        // On: the contact's own position (ABS_MT_POSITION_*) and axes.
        {true, {7000, 3000, 11, 18}},
    };
    for (const auto& c : cases) {
        frame_decoder decoder(device, packet_layout(device, desired), c.multi_touch);
        notification_batch batch;
        const input_event first[] = {
            event_of(EV_ABS, ABS_MT_SLOT, 0),         event_of(EV_ABS, ABS_MT_TRACKING_ID, 17),
            event_of(EV_ABS, ABS_MT_POSITION_X, 500), event_of(EV_ABS, ABS_MT_POSITION_Y, 200),
            event_of(EV_ABS, ABS_MT_TOUCH_MAJOR, 9),  event_of(EV_KEY, BTN_TOUCH, 1),
            event_of(EV_ABS, ABS_X, 500),             event_of(EV_ABS, ABS_Y, 200),
            event_of(EV_SYN, SYN_REPORT, 0),
            event_of(EV_ABS, ABS_MT_SLOT, 1),         event_of(EV_ABS, ABS_MT_TRACKING_ID, 18),
            event_of(EV_ABS, ABS_MT_POSITION_X, 700), event_of(EV_ABS, ABS_MT_POSITION_Y, 300),
            event_of(EV_ABS, ABS_MT_TOUCH_MAJOR, 11), event_of(EV_SYN, SYN_REPORT, 0),
        };
        for (const input_event& e : first) {
            batch.clear();
            if (decoder.feed(e))
                decoder.end_frame(0, batch);
        }
        const stylus_event_kind kind = c.multi_touch ? stylus_event_kind::down : stylus_event_kind::packets;
        const stylus_notification* found = nullptr;
        for (const stylus_notification& n : batch.notifications) {
            if (n.kind == kind && (!c.multi_touch || n.stylus == k_first_contact_id + 1))
                found = &n;
        }
        ASSERT_NE(found, nullptr) << c.multi_touch;
        EXPECT_EQ(std::vector<LONG>(batch.values.begin() + static_cast<std::ptrdiff_t>(found->packet),
                                    batch.values.begin() + static_cast<std::ptrdiff_t>(found->packet + 4)),
                  c.second_down)
            << c.multi_touch;
    }
}

// Which contact each notification is about, and where its packet puts it:
// "kind:slot#contact@x" per notification.
TEST(StylusFrames, ContactsCarryTheirIdSlotAndPosition)
{
    struct {
        const char* what;
        evdev_spec spec;
        std::vector<frame> frames;
    } cases[] = {
        {"type B: a tracking id replaced leaves at its own last position", touch_screen(),
         {
             {{{EV_ABS, ABS_MT_SLOT, 3}, {EV_ABS, ABS_MT_TRACKING_ID, 700}, {EV_ABS, ABS_MT_POSITION_X, 120},
               {EV_KEY, BTN_TOUCH, 1}},
              "in:3#700@1200 down:3#700@1200"},
             {{{EV_ABS, ABS_MT_POSITION_X, 130}}, "pkt:3#700@1300"},
             {{{EV_ABS, ABS_MT_TRACKING_ID, 701}, {EV_ABS, ABS_MT_POSITION_X, 900}},
              "up:3#700@1300 out:3#700@1300 in:3#701@9000 down:3#701@9000"},
             {{{EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_KEY, BTN_TOUCH, 0}}, "up:3#701@9000 out:3#701@9000"},
         }},
        {"type A: contacts numbered as they begin, by their place in the frame", type_a_touch_screen(),
         {
             {{{EV_ABS, ABS_MT_POSITION_X, 10}, {EV_SYN, SYN_MT_REPORT, 0}, {EV_ABS, ABS_MT_POSITION_X, 90},
               {EV_SYN, SYN_MT_REPORT, 0}, {EV_KEY, BTN_TOUCH, 1}},
              "in:0#0@100 down:0#0@100 in:1#1@900 down:1#1@900"},
             {{{EV_ABS, ABS_MT_POSITION_X, 20}, {EV_SYN, SYN_MT_REPORT, 0}}, "pkt:0#0@200 up:1#1@900 out:1#1@900"},
             {{{EV_ABS, ABS_MT_POSITION_X, 21}, {EV_SYN, SYN_MT_REPORT, 0}, {EV_ABS, ABS_MT_POSITION_X, 50},
               {EV_SYN, SYN_MT_REPORT, 0}},
              "pkt:0#0@210 in:1#2@500 down:1#2@500"},
         }},
    };
    for (const auto& c : cases) {
        const tablet_device device = describe(c.spec);
        frame_decoder decoder(device, packet_layout(device, default_desired_properties()), true);
        for (const frame& f : c.frames) {
            for (const ev& e : f.events)
                decoder.feed(event_of(e.type, e.code, e.value));
            ASSERT_TRUE(decoder.feed(event_of(EV_SYN, SYN_REPORT, 0)));
            notification_batch batch;
            decoder.end_frame(0, batch);
            std::ostringstream text;
            for (const stylus_notification& n : batch.notifications) {
                if (text.tellp() > 0)
                    text << ' ';
                text << name_of(n.kind) << ':' << n.slot << '#' << n.contact << '@' << batch.values[n.packet];
                EXPECT_EQ(n.stylus, k_first_contact_id + static_cast<local_stylus_id>(n.slot)) << c.what;
            }
            EXPECT_EQ(text.str(), f.expected) << c.what;
        }
    }
}

TEST(StylusFrames, StateReadAtOpenCounts)
{
    // The pen was already in range and touching when the node was opened.
    const tablet_device device = describe(intuos_pen());
    frame_decoder decoder(device, packet_layout(device, default_desired_properties()), false);
    decoder.set_value(EV_KEY, BTN_TOOL_PEN, 1);
    decoder.set_value(EV_KEY, BTN_TOUCH, 1);
    decoder.set_value(EV_ABS, ABS_PRESSURE, 300);
    notification_batch batch;
    ASSERT_TRUE(decoder.feed(event_of(EV_SYN, SYN_REPORT, 0)));
    decoder.end_frame(0, batch);
    EXPECT_EQ(words(batch, 1), "in down");
    EXPECT_EQ(packet_of(batch, stylus_event_kind::down, 3)[2], 300);
}

// Whatever arrives, the notifications keep the rules a plugin relies on:
// each cursor alternates in and out of range, down and up only while in
// range, and each packet is whole and of the cursor's current state.
TEST(StylusFrames, AnyEventStreamKeepsTheRules)
{
    const evdev_spec specs[] = {intuos_pen(), bare_pen(), absolute_mouse(), touch_screen()};
    std::mt19937 random(20260115);
    for (const evdev_spec& spec : specs) {
        for (bool multi_touch : {false, true}) {
            const tablet_device device = describe(spec);
            frame_decoder decoder(device, packet_layout(device, every_property()), multi_touch);
            std::size_t status_index = 0;
            while (decoder.layout()[status_index].property != packet_property::packet_status)
                ++status_index;
            std::map<local_stylus_id, std::pair<bool, bool>> state;  // in range, touching
            notification_batch batch;
            int downs = 0;
            for (int i = 0; i < 200000; ++i) {
                // Mostly the codes that matter, with values in and far out
                // of range; sometimes any type and code at all.
                input_event e{};
                const unsigned int pick = random() % 16;
                if (pick < 6) {
                    e.type = EV_KEY;
                    const unsigned int keys[] = {BTN_TOOL_PEN, BTN_TOOL_RUBBER, BTN_TOUCH, BTN_STYLUS,
                                                 BTN_LEFT,     BTN_RIGHT,       BTN_TOOL_LENS};
                    e.code = static_cast<std::uint16_t>(keys[random() % 7]);
                    e.value = static_cast<int>(random() % 3);
                } else if (pick < 11) {
                    e.type = EV_ABS;
                    e.code = static_cast<std::uint16_t>(random() % 0x40);
                    e.value = (random() % 4 == 0) ? static_cast<int>(random()) : static_cast<int>(random() % 20) - 2;
                } else if (pick < 14) {
                    e.type = EV_SYN;
                    e.code = static_cast<std::uint16_t>(random() % 4);  // REPORT, CONFIG, MT_REPORT, DROPPED
                } else {
                    e.type = static_cast<std::uint16_t>(random());
                    e.code = static_cast<std::uint16_t>(random());
                    e.value = static_cast<int>(random());
                }
                if (!decoder.feed(e))
                    continue;
                batch.clear();
                decoder.end_frame(i, batch);
                for (const stylus_notification& n : batch.notifications) {
                    ASSERT_LE(n.packet + decoder.packet_size(), batch.values.size());
                    auto& [in_range, touching] = state[n.stylus];
                    switch (n.kind) {
                    case stylus_event_kind::in_range:
                        ASSERT_FALSE(in_range);
                        in_range = true;
                        break;
                    case stylus_event_kind::out_of_range:
                        ASSERT_TRUE(in_range);
                        ASSERT_FALSE(touching);
                        in_range = false;
                        break;
                    case stylus_event_kind::down:
                        ASSERT_TRUE(in_range && !touching);
                        touching = true;
                        ++downs;
                        break;
                    case stylus_event_kind::up:
                        ASSERT_TRUE(in_range && touching);
                        touching = false;
                        break;
                    case stylus_event_kind::packets:
                        ASSERT_TRUE(in_range && touching);
                        break;
                    case stylus_event_kind::in_air_packets:
                        ASSERT_TRUE(in_range && !touching);
                        break;
                    case stylus_event_kind::button_down:
                    case stylus_event_kind::button_up:
                        ASSERT_TRUE(in_range);
                        ASSERT_NE(n.button, nullptr);
                        break;
                    }
                    // PACKET_STATUS agrees with the tip.
                    const LONG status = batch.values[n.packet + status_index];
                    ASSERT_GE(status, 0);
                    ASSERT_LE(status, 15);
                    if (n.kind == stylus_event_kind::down || n.kind == stylus_event_kind::packets) {
                        ASSERT_TRUE(status & k_status_touching);
                    }
                    if (n.kind == stylus_event_kind::up || n.kind == stylus_event_kind::in_air_packets) {
                        ASSERT_FALSE(status & k_status_touching);
                    }
                }
            }
            EXPECT_GT(downs, 5) << "the stream reaches the tip, " << multi_touch;
        }
    }
}
