#include <gtest/gtest.h>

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
    EXPECT_DOUBLE_EQ(report::RateHz(h.touching_intervals().median()), 200.0);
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
    EXPECT_EQ(h.buttons()[0].second, 2u);
    EXPECT_EQ(report::guid_text(h.buttons()[0].first), "{3B5A2F60-7C1E-4D2A-9E41-5F0C6B11A001}");

    std::ostringstream text;
    std::wostringstream name;
    report::WriteHealthText(text, name, 3, L"Pen", h);
    EXPECT_EQ(name.str(), L"Summary of tablet 3: Pen\n");
    EXPECT_NE(text.str().find("  tools: eraser serial 99 (1 time in range)\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("{3B5A2F60-7C1E-4D2A-9E41-5F0C6B11A001} pressed 2 times"), std::string::npos);
    EXPECT_NE(text.str().find("  report rate touching: none\n"), std::string::npos);
}
