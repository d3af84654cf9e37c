#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "report/health_figures.h"
#include "report/tablet_health.h"

using report::nib_verdict;
using report::tablet_health;
using report::tablet_tools;
using kind = report::tablet_health::packet_kind;

namespace {

// X, Y, pressure 0..2047 (or none), tilt -64..63.
std::vector<report::value_info> pen_values(bool with_pressure)
{
    std::vector<report::value_info> values = {{"X", 0, 44704}, {"Y", 0, 27940}};
    if (with_pressure)
        values.push_back({"NORMAL_PRESSURE", 0, 2047});
    values.push_back({"X_TILT_ORIENTATION", -64, 63});
    return values;
}

struct step {
    kind what;
    std::int64_t time_us;
    LONG pressure;
};

enum class ending { left_range, stays_in_range, tablet_removed };

// One tool in range, a packet a frame, then as `end` says.
tablet_health run(const std::vector<step>& steps, ending end, bool with_pressure = true)
{
    tablet_health health(pen_values(with_pressure), tablet_tools::pen);
    const std::uint32_t cursor = 0x401;
    health.frame(1);
    health.in_range(cursor);
    std::uint64_t frame = 1;
    for (const step& s : steps) {
        health.frame(++frame);
        const LONG values[] = {21000 + static_cast<LONG>(frame) * 7, 13000 - static_cast<LONG>(frame) * 3,
                               with_pressure ? s.pressure : 12, -5};
        health.packet(cursor, false, s.what, values, 4, s.time_us);
    }
    if (end == ending::left_range)
        health.out_of_range(cursor);
    else if (end == ending::tablet_removed)
        health.removed(true);
    return health;
}

}  // namespace

// The verdict the text words as "nib: ..." and the JSON leaves to its
// counts: one per situation, and none where nothing told of the nib.
TEST(HealthFigures, NibVerdictPerSituation)
{
    struct {
        const char* name;
        std::vector<step> steps;
        ending end;
        bool with_pressure;
        nib_verdict nib;
    } cases[] = {
        {"lifted to zero", {{kind::down, 0, 480}, {kind::touching, 7012, 903}, {kind::up, 14987, 0}},
         ending::left_range, true, nib_verdict::back_to_rest},
        {"stuck when the tip lifted", {{kind::down, 0, 480}, {kind::up, 7012, 37}, {kind::hovering, 14987, 0}},
         ending::left_range, true, nib_verdict::stuck},
        {"stuck only when the tool left", {{kind::hovering, 0, 0}, {kind::hovering, 7012, 40}},
         ending::left_range, true, nib_verdict::stuck},
        {"session ended in contact", {{kind::hovering, 0, 0}, {kind::down, 7012, 512}, {kind::touching, 14987, 600}},
         ending::stays_in_range, true, nib_verdict::never_lifted_ended_touching},
        {"tablet went away touching", {{kind::down, 0, 512}, {kind::touching, 7012, 600}}, ending::tablet_removed,
         true, nib_verdict::never_lifted_went_away},
        // Its release in the tablet's last frame was the tablet's going.
        {"tablet went away in its release frame", {{kind::down, 0, 512}, {kind::up, 7012, 600}},
         ending::tablet_removed, true, nib_verdict::never_lifted_went_away},
        {"hovering only", {{kind::hovering, 0, 0}, {kind::hovering, 7012, 0}}, ending::left_range, true,
         nib_verdict::never_touched},
        {"no packet", {}, ending::left_range, true, nib_verdict::untold},
        {"no pressure axis", {{kind::down, 0, 0}, {kind::up, 7012, 0}}, ending::left_range, false,
         nib_verdict::untold},
    };
    for (const auto& c : cases) {
        const report::health_figures f = report::SummaryFigures(run(c.steps, c.end, c.with_pressure));
        EXPECT_EQ(f.pressure.nib, c.nib) << c.name;
        EXPECT_EQ(f.pressure.reported, c.with_pressure) << c.name;
    }
}

// A rate is known only where the device's timestamps advanced; with no
// interval there is none to tell.
TEST(HealthFigures, RateKnownOnlyWhereTimesAdvance)
{
    struct {
        const char* name;
        std::vector<std::int64_t> hover_times;
        bool known;
    } cases[] = {
        {"USB times with jitter", {1000, 5996, 11003, 15998, 21001}, true},
        {"one timestamp for all", {1000, 1000, 1000, 1000}, false},
        {"a single packet", {1000}, false},
    };
    for (const auto& c : cases) {
        std::vector<step> steps;
        for (std::int64_t t : c.hover_times)
            steps.push_back({kind::hovering, t, 0});
        const report::health_figures f = report::SummaryFigures(run(steps, ending::left_range));
        const std::uint64_t intervals = c.hover_times.size() - 1;
        EXPECT_EQ(f.hovering.intervals, intervals) << c.name;
        EXPECT_EQ(f.hovering.rate.known, c.known) << c.name;
        EXPECT_EQ(f.touching.intervals, 0u) << c.name;
        EXPECT_FALSE(f.touching.rate.known) << c.name;
        if (c.known) {
            const std::int64_t span = c.hover_times.back() - c.hover_times.front();
            EXPECT_NEAR(f.hovering.rate.hz, static_cast<double>(intervals) * 1e6 / static_cast<double>(span), 1e-9) << c.name;
            std::int64_t shortest = span, longest = 0;
            for (std::size_t i = 1; i < c.hover_times.size(); ++i) {
                shortest = std::min(shortest, c.hover_times[i] - c.hover_times[i - 1]);
                longest = std::max(longest, c.hover_times[i] - c.hover_times[i - 1]);
            }
            EXPECT_EQ(f.hovering.minimum_us, static_cast<double>(shortest)) << c.name;
            EXPECT_EQ(f.hovering.maximum_us, static_cast<double>(longest)) << c.name;
        }
    }
}
