#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

#include "report/health_report.h"
#include "report/tablet_health.h"

using report::tablet_health;
using report::tablet_tools;
using kind = report::tablet_health::packet_kind;

namespace {

// X, Y, pressure 0..2047, serial, tilt -64..63, distance 0..63.
std::vector<report::value_info> pen_values()
{
    return {{"X", 0, 44704},     {"Y", 0, 27940},  {"NORMAL_PRESSURE", 0, 2047}, {"SERIAL_NUMBER", 0, 0},
            {"X_TILT_ORIENTATION", -64, 63}, {"Z", 0, 63}};
}

struct step {
    kind what;
    std::int64_t time_us;
    LONG pressure;
    bool inverted = false;
};

// One tool in range, its packets (one frame each), then out of range.
tablet_health run(const std::vector<step>& steps, LONG serial = 1234)
{
    tablet_health health(pen_values(), tablet_tools::pen);
    const std::uint32_t cursor = 0x401;
    health.frame(1);
    health.in_range(cursor);
    std::uint64_t frame = 1;
    for (const step& s : steps) {
        health.frame(frame++);
        const LONG values[] = {1000, 2000, s.pressure, serial, static_cast<LONG>(s.time_us / 1000 % 60) - 30,
                               static_cast<LONG>(s.time_us / 1000 % 40)};
        health.packet(cursor, s.inverted, s.what, values, 6, s.time_us);
    }
    health.out_of_range(cursor);
    return health;
}

}  // namespace

TEST(TabletHealth, RatesPressureAndToolsOfAHealthyStroke)
{
    const tablet_health h = run({{kind::hovering, 0, 0},
                                 {kind::hovering, 5000, 0},
                                 {kind::hovering, 10000, 0},
                                 {kind::down, 15000, 30},
                                 {kind::touching, 20000, 800},
                                 {kind::touching, 25000, 2047},
                                 {kind::up, 30000, 0},
                                 {kind::hovering, 37000, 0}});
    EXPECT_EQ(h.frames(), 8u);  // the in-range frame is the first packet's
    EXPECT_EQ(h.hovering_packets(), 5u);
    EXPECT_EQ(h.touching_packets(), 3u);
    // Hovering: 0-5-10 and 30-37; touching: 15-20-25. The changes between
    // the two are no interval of either.
    EXPECT_EQ(h.hovering_intervals().count(), 3u);
    EXPECT_EQ(h.hovering_intervals().maximum(), 7000u);
    EXPECT_DOUBLE_EQ(h.hovering_intervals().median(), 5000);
    EXPECT_EQ(h.touching_intervals().count(), 2u);
    EXPECT_DOUBLE_EQ(h.touching_intervals().rate().hz, 200.0);
    EXPECT_EQ(h.pressure_nonzero().lowest, 30);
    EXPECT_EQ(h.pressure_nonzero().highest, 2047);
    EXPECT_EQ(h.pressure_at_contact().lowest, 30);
    EXPECT_EQ(h.contacts(), 1u);
    EXPECT_EQ(h.stuck_at_lift(), 0u);
    EXPECT_EQ(h.stuck_at_leave(), 0u);
    ASSERT_EQ(h.tools().size(), 1u);
    EXPECT_EQ(h.tools().begin()->first.kind, "tip");
    EXPECT_EQ(h.tools().begin()->first.serial, 1234);
    const int tilt = h.index_of("X_TILT_ORIENTATION");
    EXPECT_EQ(h.ranges()[static_cast<std::size_t>(tilt)].lowest, -30);
    EXPECT_EQ(h.ranges()[static_cast<std::size_t>(tilt)].highest, 7);
}

TEST(TabletHealth, StuckNibAtLiftAndAtLeavingRange)
{
    struct {
        const char* name;
        std::vector<step> steps;
        std::uint64_t at_lift, at_leave;
        long long stuck;
    } cases[] = {
        {"returns to zero", {{kind::down, 0, 500}, {kind::up, 5000, 0}, {kind::hovering, 10000, 0}}, 0, 0, 0},
        {"stays up after the lift",
         {{kind::down, 0, 500}, {kind::up, 5000, 40}, {kind::hovering, 10000, 41}}, 1, 1, 41},
        {"comes down after the lift, before leaving",
         {{kind::down, 0, 500}, {kind::up, 5000, 40}, {kind::hovering, 10000, 0}}, 1, 0, 40},
        {"hovering with pressure, never touching", {{kind::hovering, 0, 12}}, 0, 1, 12},
    };
    for (const auto& c : cases) {
        const tablet_health h = run(c.steps);
        EXPECT_EQ(h.stuck_at_lift(), c.at_lift) << c.name;
        EXPECT_EQ(h.stuck_at_leave(), c.at_leave) << c.name;
        EXPECT_EQ(h.stuck_pressure(), c.stuck) << c.name;
    }
}

TEST(TabletHealth, EraserButtonsAndFramesCountedOnce)
{
    tablet_health h(pen_values(), tablet_tools::pen);
    const LONG values[] = {1, 2, 0, 99, 0, 0};
    h.frame(1);
    h.in_range(0x402);
    h.packet(0x402, true, kind::hovering, values, 6, 0);
    h.frame(1);  // the same frame again
    const GUID barrel = {0x3B5A2F60, 0x7C1E, 0x4D2A, {0x9E, 0x41, 0x5F, 0x0C, 0x6B, 0x11, 0xA0, 0x01}};
    h.button_down(barrel);
    h.frame(2);
    h.packet(0x402, true, kind::hovering, values, 2, 5000);  // a short packet: only X and Y are read
    h.button_down(barrel);
    EXPECT_EQ(h.frames(), 2u);
    ASSERT_EQ(h.tools().size(), 1u);
    EXPECT_EQ(h.tools().begin()->first.kind, "eraser");
    EXPECT_EQ(h.tools().begin()->first.serial, 99);
    ASSERT_EQ(h.buttons().size(), 1u);
    EXPECT_EQ(h.buttons()[0].presses, 2u);
    EXPECT_EQ(report::guid_text(h.buttons()[0].button), "{3B5A2F60-7C1E-4D2A-9E41-5F0C6B11A001}");

    std::ostringstream text;
    std::wostringstream name;
    report::WriteHealthText(text, name, 3, L"Pen", "/dev/input/event7", h);
    EXPECT_EQ(name.str(), L"Summary of tablet 3 (/dev/input/event7): Pen\n");
    EXPECT_NE(text.str().find("  tools: eraser serial 99 (0x63) (1 time in range)\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("{3B5A2F60-7C1E-4D2A-9E41-5F0C6B11A001} pressed 2 times"), std::string::npos);
    EXPECT_NE(text.str().find("  report rate touching: none\n"), std::string::npos);
}

namespace {

std::string text_of(const tablet_health& h)
{
    std::ostringstream text;
    std::wostringstream name;
    report::WriteHealthText(text, name, 0, L"Pen", "", h);
    return text.str();
}

std::string json_of(const tablet_health& h)
{
    report::json_writer json;
    report::WriteHealthJson(json, 0, {L"Pen", std::string("Pen")}, h);
    return json.text();
}

}  // namespace

// A pen that gives each proximity a new serial has as many tools as
// proximities: the first 16 (by serial) are listed, the rest counted, in
// the text (the count first) and in JSON; 16 are listed as they always were.
TEST(TabletHealth, ToolsPastTheFirstSixteenAreCounted)
{
    struct row {
        LONG tools;
        int last_visits;  // times the tool of the highest serial comes
    };
    for (const row r : {row{16, 1}, row{17, 3}, row{40, 2}}) {
        tablet_health h(pen_values(), tablet_tools::pen);
        std::uint64_t frame = 0;
        std::string listed;
        for (LONG serial = r.tools; serial >= 1; --serial) {  // the order of coming does not matter
            for (int visit = 0; visit < (serial == r.tools ? r.last_visits : 1); ++visit) {
                const LONG values[] = {1, 2, 0, serial, 0, 0};
                h.frame(++frame);
                h.in_range(0x402);
                h.packet(0x402, false, kind::hovering, values, 6, static_cast<std::int64_t>(frame) * 5000);
                h.out_of_range(0x402);
            }
        }
        for (LONG serial = 1; serial <= std::min<LONG>(r.tools, 16); ++serial) {
            char tool[80];
            std::snprintf(tool, sizeof tool, "%stip serial %ld (0x%lX) (%s in range)", serial > 1 ? ", " : "",
                          static_cast<long>(serial), static_cast<unsigned long>(serial),
                          serial == r.tools && r.last_visits > 1 ? "3 times" : "1 time");
            listed += tool;
        }
        const LONG rest = r.tools - 16;
        const int rest_times = rest <= 0 ? 0 : static_cast<int>(rest) - 1 + r.last_visits;
        const std::string expected =
            rest <= 0 ? "  tools: " + listed + "\n"
                      : "  tools: " + std::to_string(r.tools) + ", the first 16 listed: " + listed + "; " +
                            std::to_string(rest) + " more not listed, " + std::to_string(rest_times) +
                            " times in range\n";
        EXPECT_NE(text_of(h).find(expected), std::string::npos) << r.tools << " tools:\n" << text_of(h);

        const std::string json = json_of(h);
        std::size_t objects = 0;
        for (std::size_t at = json.find("\"times_in_range\""); at != std::string::npos;
             at = json.find("\"times_in_range\"", at + 1))
            ++objects;
        EXPECT_EQ(objects, static_cast<std::size_t>(std::min<LONG>(r.tools, 16)) + (rest > 0 ? 1 : 0)) << json;
        const std::string not_listed = "\"tools_not_listed\":{\"tools\":" + std::to_string(rest) +
                                       ",\"times_in_range\":" + std::to_string(rest_times) + "}";
        EXPECT_EQ(json.find("tools_not_listed") != std::string::npos, rest > 0) << json;
        if (rest > 0) {
            EXPECT_NE(json.find(not_listed), std::string::npos) << json;
        }
    }
}

// Values the device never advertised are counted exactly, below and above,
// and flagged: pressure 0..2047 reporting 4094, tilt -64..63 reporting 70
// to 78, pressure under its minimum.
TEST(TabletHealth, ValuesOutsideTheAdvertisedRange)
{
    tablet_health h({{"X", 0, 44704, "0.01 mm"}, {"NORMAL_PRESSURE", 10, 2047}, {"X_TILT_ORIENTATION", -64, 63}},
                    tablet_tools::pen);
    const LONG packets[][3] = {{100, 4094, 70}, {44704, 2047, 63}, {44705, 5, 78}, {0, 10, -64}, {-1, 4094, 75}};
    h.frame(1);
    h.in_range(0x401);
    std::uint64_t frame = 1;
    for (const auto& values : packets) {
        h.frame(++frame);
        h.packet(0x401, false, kind::touching, values, 3, static_cast<std::int64_t>(frame) * 5000);
    }
    struct {
        const char* name;
        std::uint64_t below, above;
    } expected[] = {{"X", 1, 1}, {"NORMAL_PRESSURE", 1, 2}, {"X_TILT_ORIENTATION", 0, 3}};
    for (const auto& e : expected) {
        const auto& range = h.ranges()[static_cast<std::size_t>(h.index_of(e.name))];
        EXPECT_EQ(range.below, e.below) << e.name;
        EXPECT_EQ(range.above, e.above) << e.name;
    }
    const std::string text = text_of(h);
    for (const char* line : {
             "  outside the advertised range: X in 2 packets (1 below 0, 1 above 44704; seen -1..44705, in 0.01 mm)\n",
             "  outside the advertised range: NORMAL_PRESSURE in 3 packets (1 below 10, 2 above 2047; seen 5..4094)\n",
             "  outside the advertised range: X_TILT_ORIENTATION in 3 packets (0 below -64, 3 above 63; seen "
             "-64..78)\n",
             "highest 4094 (above the advertised maximum) of 10..2047",
             "lowest above the minimum 2047 (100.0 %)",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    const std::string json = json_of(h);
    EXPECT_NE(json.find(R"("NORMAL_PRESSURE":{"units":"device units","min":5,"max":4094,"advertised_min":10,)"
                        R"("advertised_max":2047,"outside":3,"below":1,"above":2})"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("X":{"units":"0.01 mm","min":-1,"max":44705,"advertised_min":0,"advertised_max":44704,)"
                        R"("outside":2,"below":1,"above":1})"),
              std::string::npos)
        << json;
}

// A share shown rounded never lands on an end of the range the value has
// not reached.
TEST(TabletHealth, PercentagesNeverRoundOntoAVerdict)
{
    const report::value_info pressure{"NORMAL_PRESSURE", 0, 2047};
    struct {
        long long value;
        int decimals;
        double shown;
    } cases[] = {
        {2046, 1, 99.9}, {2046, 2, 99.95}, {2047, 1, 100.0}, {1, 1, 0.1}, {1, 2, 0.05},
        {0, 1, 0.0},     {1024, 1, 50.0},  {4094, 1, 200.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(report::ShownPercent(c.value, pressure, c.decimals), c.shown) << c.value << " " << c.decimals;
    // 2047 of 0..2048 is 99.95 %: shown as 99.9 beside the verdict.
    tablet_health h({{"NORMAL_PRESSURE", 0, 2048}}, tablet_tools::pen);
    const LONG values[] = {2047};
    h.frame(1);
    h.in_range(1);
    h.packet(1, false, kind::down, values, 1, 0);
    EXPECT_NE(text_of(h).find("highest 2047 (99.9 %) of 0..2048; full pressure NOT reached"), std::string::npos)
        << text_of(h);
}

// The nib verdict speaks only of lifts that happened.
TEST(TabletHealth, NibVerdictOnlyOfWhatHappened)
{
    struct {
        const char* name;
        std::vector<step> steps;
        bool leaves;
        const char* line;
    } cases[] = {
        {"lifted and left", {{kind::down, 0, 500}, {kind::up, 5000, 0}}, true,
         "  nib: pressure back to zero every time the tip lifted (1 time) and the tool left range (1 time)\n"},
        {"ended in contact", {{kind::hovering, 0, 0}, {kind::down, 5000, 500}, {kind::touching, 10000, 600}}, false,
         "  nib: the tip never lifted (the session ended in contact): whether pressure comes back to zero is not "
         "known\n"},
        {"hover only", {{kind::hovering, 0, 0}, {kind::hovering, 5000, 0}}, true,
         "  nib: the tip never touched; pressure at zero when the tool left range (1 time)\n"},
        {"hover only, still in range", {{kind::hovering, 0, 0}}, false, "  nib: the tip never touched\n"},
    };
    for (const auto& c : cases) {
        tablet_health h(pen_values(), tablet_tools::pen);
        h.frame(1);
        h.in_range(0x401);
        std::uint64_t frame = 1;
        for (const step& s : c.steps) {
            h.frame(++frame);
            const LONG values[] = {1000, 2000, s.pressure, 0, 0, 0};
            h.packet(0x401, false, s.what, values, 6, s.time_us);
        }
        if (c.leaves)
            h.out_of_range(0x401);
        const std::string text = text_of(h);
        EXPECT_NE(text.find(c.line), std::string::npos) << c.name << "\n" << text;
        const bool lifted = std::any_of(c.steps.begin(), c.steps.end(), [](const step& s) { return s.what == kind::up; });
        EXPECT_EQ(text.find("every time the tip lifted") != std::string::npos, lifted) << c.name;
    }
}

TEST(TabletHealth, FramesWithoutAPacketSayWhy)
{
    struct {
        const char* name;
        bool known;
        std::uint64_t with_events;
        bool tool_keys, tool_key_pressed, position_changed;
        std::vector<std::string> other_axes;
        const char* line;  // the text's "no packet" line, or null for none
    } cases[] = {
        {"every frame empty", true, 0, true, false, false, {},
         "  no packet: every frame was empty (nothing but its SYN_REPORT)\n"},
        // A controller that advertises a pen it never sends and reports
        // its position on other axes.
        {"no tool key, other axes", true, 405, true, false, false, {"ABS_Z", "ABS_RX"},
         "  no packet: its tools come into range with a tool key (BTN_TOOL_*), and none was pressed; X and Y never "
         "changed; values came on ABS_Z, ABS_RX\n"},
        {"tool key came, X and Y still", true, 12, true, true, false, {},
         "  no packet: X and Y never changed\n"},
        {"moved, no tool key", true, 40, true, false, true, {"ABS_PRESSURE"},
         "  no packet: its tools come into range with a tool key (BTN_TOOL_*), and none was pressed\n"},
        {"a platform that does not tell", false, 0, false, false, false, {},
         "  no packet: the platform does not tell what its frames held\n"},
    };
    for (const auto& c : cases) {
        tablet_health h(pen_values(), tablet_tools::pen);
        h.frames_read(405);
        report::input_content content;
        content.known = c.known;
        content.frames_with_events = c.with_events;
        content.has_tool_keys = c.tool_keys;
        content.tool_key_pressed = c.tool_key_pressed;
        content.position_changed = c.position_changed;
        content.other_changed_axes = c.other_axes;
        h.content(content);
        EXPECT_TRUE(h.had_input()) << c.name;
        const std::string text = text_of(h);
        EXPECT_NE(text.find(c.line), std::string::npos) << c.name << "\n" << text;
    }
    // Packets came: no such line, whatever the frames held.
    tablet_health healthy = run({{kind::down, 0, 500}, {kind::up, 5000, 0}});
    EXPECT_EQ(text_of(healthy).find("no packet"), std::string::npos);
}

// A tablet that goes away takes its tools with it: a tool touching then is
// counted as such, never as a stuck nib. The kernel releases the keys of a
// device it destroys (BTN_TOUCH and the tool key up in one last frame, the
// pressure left where it was), or the reader finds the node gone first.
TEST(TabletHealth, ATabletThatWentAwayWhileTouchingHasNoStuckNib)
{
    enum class then { nothing, release_frame, hover_then_removed };
    struct {
        const char* name;
        std::vector<step> steps;  // after a first contact whose pressure came back to zero, in one visit
        then ending;
        bool its_last_frame;  // no frame came after the last one notified
        std::uint64_t lifts, leaves, stuck_at_lift, stuck_at_leave, went_away;
        long long stuck;
        const char* nib;
    } cases[] = {
        {"the release frame read", {{kind::down, 20000, 320}, {kind::touching, 25000, 320}}, then::release_frame,
         true, 1, 0, 0, 0, 1, 0,
         "  nib: pressure back to zero every time the tip lifted (1 time); the tablet went away while touching (1 "
         "time)\n"},
        {"the node gone before the release frame", {{kind::down, 20000, 320}, {kind::touching, 25000, 320}},
         then::nothing, true, 1, 0, 0, 0, 1, 0,
         "  nib: pressure back to zero every time the tip lifted (1 time); the tablet went away while touching (1 "
         "time)\n"},
        // Frames came after that lift (without a notification): it was the
        // tool's, and its pressure stuck.
        {"a lift with pressure, and frames after it", {{kind::down, 20000, 320}}, then::release_frame, false, 2, 1, 1,
         1, 0, 320,
         "  nib: STUCK - pressure still above zero (up to 320, 15.6 %) 1 time when the tip lifted, 1 time when the "
         "tool left range\n"},
        // A stuck lift earlier stays one: only the last frame was the tablet's.
        {"a stuck lift earlier", {{kind::down, 20000, 320}, {kind::up, 25000, 40}, {kind::down, 30000, 300}},
         then::release_frame, true, 2, 0, 1, 0, 1, 40,
         "  nib: STUCK - pressure still above zero (up to 40, 2.0 %) 1 time when the tip lifted, 0 times when the "
         "tool left range; the tablet went away while touching (1 time)\n"},
        {"hovering when the tablet went away", {{kind::down, 20000, 320}, {kind::up, 25000, 0}},
         then::hover_then_removed, true, 2, 1, 0, 0, 0, 0,
         "  nib: pressure back to zero every time the tip lifted (2 times) and the tool left range (1 time)\n"},
    };
    for (const auto& c : cases) {
        std::vector<step> steps = {{kind::down, 0, 500}, {kind::up, 5000, 0}, {kind::hovering, 10000, 0}};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        tablet_health h(pen_values(), tablet_tools::pen);
        const std::uint32_t cursor = 0x401;
        h.frame(1);
        h.in_range(cursor);
        std::uint64_t frame = 1;
        for (const step& s : steps) {
            h.frame(++frame);
            const LONG values[] = {1000, 2000, s.pressure, 0, 0, 0};
            h.packet(cursor, false, s.what, values, 6, s.time_us);
        }
        if (c.ending == then::release_frame) {
            h.frame(++frame);
            const LONG values[] = {1000, 2000, c.steps.back().pressure, 0, 0, 0};
            h.packet(cursor, false, kind::up, values, 6, 40000);
            h.out_of_range(cursor);
        } else if (c.ending == then::hover_then_removed) {
            h.frame(++frame);
            const LONG values[] = {1000, 2000, 0, 0, 0, 0};
            h.packet(cursor, false, kind::hovering, values, 6, 40000);
            h.frame(++frame);
            h.out_of_range(cursor);
        }
        h.removed(c.its_last_frame);
        EXPECT_EQ(h.lifts(), c.lifts) << c.name;
        EXPECT_EQ(h.leaves(), c.leaves) << c.name;
        EXPECT_EQ(h.stuck_at_lift(), c.stuck_at_lift) << c.name;
        EXPECT_EQ(h.stuck_at_leave(), c.stuck_at_leave) << c.name;
        EXPECT_EQ(h.went_away_touching(), c.went_away) << c.name;
        EXPECT_EQ(h.stuck_pressure(), c.stuck) << c.name;
        EXPECT_EQ(h.removals(), 1u) << c.name;
        const std::string text = text_of(h);
        EXPECT_NE(text.find(c.nib), std::string::npos) << c.name << "\n" << text;
        EXPECT_NE(json_of(h).find("\"went_away_touching\":" + std::to_string(c.went_away) + "}"), std::string::npos)
            << c.name << "\n" << json_of(h);
    }
}

TEST(TabletHealth, ComingsAndGoings)
{
    struct {
        const char* name;
        bool first_added;          // came during the session
        int removals, returns;
        const char* line;  // the text's plugging line, or null for none
        const char* json;
        const wchar_t* heading;
    } cases[] = {
        {"never plugged", false, 0, 0, nullptr, R"("plugging":{"new_in_session":false,"removed":0,"came_back":0})",
         L"Summary of tablet 0: Pen\n"},
        {"gone and back twice", false, 2, 2,
         "  plugging: unplugged 2 times (TabletRemoved), plugged in again 2 times (TabletAdded), last at "
         "/dev/input/event9\n",
         R"("plugging":{"new_in_session":false,"removed":2,"came_back":2})", L"Summary of tablet 0: Pen\n"},
        {"gone for good", false, 1, 0, "  plugging: unplugged 1 time (TabletRemoved), plugged in again 0 times (TabletAdded)\n",
         R"("plugging":{"new_in_session":false,"removed":1,"came_back":0})", L"Summary of tablet 0: Pen\n"},
        {"new in the session, gone and back", true, 1, 1,
         "  plugging: plugged in during the session (TabletAdded), unplugged 1 time (TabletRemoved), plugged in again "
         "1 time (TabletAdded), last at /dev/input/event8\n",
         R"("plugging":{"new_in_session":true,"removed":1,"came_back":1})",
         L"Summary of a tablet plugged in during the session: Pen\n"},
    };
    for (const auto& c : cases) {
        tablet_health h(pen_values(), tablet_tools::pen);
        if (c.first_added)
            h.added(false, "/dev/input/event5");
        h.frame(1);
        h.in_range(0x401);
        for (int i = 0; i < std::max(c.removals, c.returns); ++i) {
            if (i < c.removals)
                h.removed();
            if (i < c.returns)
                h.added(true, "/dev/input/event" + std::to_string(8 + i));
        }
        std::ostringstream text;
        std::wostringstream name;
        report::WriteHealthText(text, name, c.first_added ? -1 : 0, L"Pen", "", h);
        EXPECT_EQ(name.str(), c.heading) << c.name;
        if (c.line != nullptr)
            EXPECT_NE(text.str().find(c.line), std::string::npos) << c.name << "\n" << text.str();
        else
            EXPECT_EQ(text.str().find("plugging"), std::string::npos) << c.name;
        EXPECT_NE(json_of(h).find(c.json), std::string::npos) << c.name << "\n" << json_of(h);
    }
}
