#include <gtest/gtest.h>
#include <libevdev/libevdev.h>

#include <string>
#include <vector>

#include "tablet_evdev_builder.h"
#include "tabletpc/linux/packet_layout.h"
#include "tabletpc/linux/state_resync.h"

using namespace tablet_test;
using namespace tabletpc;

namespace {

std::string text(const std::vector<ev>& events)
{
    std::string out;
    for (const ev& e : events)
        out += std::to_string(e.type) + ":" + std::to_string(e.code) + "=" + std::to_string(e.value) + " ";
    return out;
}

TEST(StateResync, TheEventsBringTheStateReadToTheNodesState)
{
    const evdev_spec pen = with_xy().key(BTN_TOOL_PEN).key(BTN_TOUCH).axis(ABS_PRESSURE, absinfo(0, 255));
    const evdev_spec touch = with_xy()
                                 .prop(INPUT_PROP_DIRECT)
                                 .key(BTN_TOUCH)
                                 .axis(ABS_MT_SLOT, absinfo(0, 9))
                                 .axis(ABS_MT_POSITION_X, absinfo(0, 1000, 10))
                                 .axis(ABS_MT_TRACKING_ID, absinfo(-1, 65535));
    struct slot_value {
        unsigned int slot, code;
        int value;
    };
    struct row {
        const char* name;
        evdev_spec spec;
        std::vector<ev> read;               // what the decoder was fed
        std::vector<ev> now;                // the node's state, read again
        std::vector<slot_value> now_slots;  // and its slots'
        std::vector<ev> expected;
    };
    const std::vector<row> rows = {
        {"nothing changed", pen, {{EV_KEY, BTN_TOOL_PEN, 1}, {EV_ABS, ABS_X, 100}},
         {{EV_KEY, BTN_TOOL_PEN, 1}, {EV_ABS, ABS_X, 100}}, {}, {{EV_SYN, SYN_REPORT, 0}}},
        {"the pen left and lifted", pen,
         {{EV_KEY, BTN_TOOL_PEN, 1}, {EV_KEY, BTN_TOUCH, 1}, {EV_ABS, ABS_X, 100}, {EV_ABS, ABS_PRESSURE, 80}},
         {{EV_ABS, ABS_X, 300}},
         {},
         {{EV_KEY, BTN_TOOL_PEN, 0}, {EV_KEY, BTN_TOUCH, 0}, {EV_ABS, ABS_X, 300}, {EV_ABS, ABS_PRESSURE, 0},
          {EV_SYN, SYN_REPORT, 0}}},
        {"a contact ended and another began in a later slot", touch,
         {{EV_ABS, ABS_MT_SLOT, 0}, {EV_ABS, ABS_MT_TRACKING_ID, 5}, {EV_ABS, ABS_MT_POSITION_X, 10},
          {EV_KEY, BTN_TOUCH, 1}},
         {{EV_KEY, BTN_TOUCH, 1}, {EV_ABS, ABS_MT_SLOT, 2}},
         {{0, ABS_MT_TRACKING_ID, -1}, {0, ABS_MT_POSITION_X, 10}, {3, ABS_MT_TRACKING_ID, 7},
          {3, ABS_MT_POSITION_X, 20}},
         {{EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_ABS, ABS_MT_SLOT, 3}, {EV_ABS, ABS_MT_POSITION_X, 20},
          {EV_ABS, ABS_MT_TRACKING_ID, 7}, {EV_ABS, ABS_MT_SLOT, 2}, {EV_SYN, SYN_REPORT, 0}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const evdev_ptr node = build_evdev(r.spec);
        const tablet_device device = describe_device(node.get(), "/dev/input/event5", 5).value();
        for (int slot = 0; slot < libevdev_get_num_slots(node.get()); ++slot)
            libevdev_set_slot_value(node.get(), static_cast<unsigned int>(slot), ABS_MT_TRACKING_ID, -1);
        frame_decoder decoder(device, packet_layout(device, {}), true);
        for (int slot = 0; slot < decoder.slot_count(); ++slot)
            decoder.set_slot_value(slot, ABS_MT_TRACKING_ID, -1);
        for (const ev& e : r.read) {
            input_event event{};
            event.type = static_cast<std::uint16_t>(e.type);
            event.code = static_cast<std::uint16_t>(e.code);
            event.value = e.value;
            decoder.feed(event);
        }
        for (const ev& e : r.now) {
            if (e.code == ABS_MT_SLOT)
                libevdev_set_event_value(node.get(), EV_ABS, ABS_MT_SLOT, e.value);
            else
                libevdev_set_event_value(node.get(), e.type, e.code, e.value);
        }
        for (const slot_value& s : r.now_slots)
            libevdev_set_slot_value(node.get(), s.slot, s.code, s.value);
        input_event dropped{};
        dropped.input_event_sec = 7;
        dropped.type = EV_SYN;
        dropped.code = SYN_DROPPED;
        std::vector<ev> got;
        for (const input_event& e : resync_events(decoder, node.get(), device, dropped)) {
            EXPECT_EQ(e.input_event_sec, 7);
            got.push_back({e.type, e.code, e.value});
        }
        EXPECT_EQ(text(got), text(r.expected));
    }
}

// Times in microseconds of the node's clock; the state was read again
// from 10 s on.
TEST(StaleEvents, OnlyWhatCameJustBeforeTheStateWasReadIsLeftOut)
{
    constexpr std::int64_t before = 10000000;
    const struct {
        const char* what;
        std::vector<std::int64_t> times;
        std::vector<bool> skipped;
    } rows[] = {
        {"queued before, then after", {before - 900, before - 10, before, before - 5}, {true, true, false, false}},
        {"nothing queued meanwhile", {before + 40, before - 5}, {false, false}},
        {"another clock's stamps end it", {before - 5000000, before - 10}, {false, false}},
        {"a stamp from the future ends it", {before + 3000000000LL, before - 10}, {false, false}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        stale_events stale;
        EXPECT_FALSE(stale.skip(input_event{}));  // nothing to leave out before a drop
        stale.begin(before);
        for (std::size_t i = 0; i < r.times.size(); ++i) {
            input_event e{};
            e.input_event_sec = static_cast<decltype(e.input_event_sec)>(r.times[i] / 1000000);
            e.input_event_usec = static_cast<decltype(e.input_event_usec)>(r.times[i] % 1000000);
            EXPECT_EQ(stale.skip(e), r.skipped[i]) << "event " << i;
        }
        EXPECT_FALSE(stale.skipping());
    }
}

}  // namespace
