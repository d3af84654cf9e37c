#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "report/tablet_series.h"

using report::column_span;
using report::mark_kind;
using report::stroke_mark;
using report::stroke_marks;
using report::tablet_series;
using report::time_columns;
using kind = report::tablet_health::packet_kind;

namespace {

std::vector<report::value_info> pen_values()
{
    return {{"X", 0, 22352}, {"Y", 0, 13970}, {"NORMAL_PRESSURE", 0, 2047}, {"X_TILT_ORIENTATION", -64, 63}};
}

const column_span* highest(const time_columns& columns)
{
    const column_span* found = nullptr;
    for (const column_span& c : columns.columns()) {
        if (c.count > 0 && (found == nullptr || c.high > found->high))
            found = &c;
    }
    return found;
}

}  // namespace

// A day of 200 Hz reports squeezed into the columns: one packet's spike
// is still a column's maximum, at its time, and the columns did not grow.
TEST(TimeColumns, ASpikeOfOnePacketSurvivesALongSession)
{
    time_columns columns;
    const std::uint64_t period = 5000, spike_at = 40000000000ull / 3;  // 4.4 hours in
    // Every 97th packet, to keep it quick; the columns widen many times
    // after the spike.
    for (std::uint64_t t = 0; t < 40000000000ull; t += period * 97) {
        columns.add(t, 500.0f + static_cast<float>(t % 7), 1);
        if (t <= spike_at && spike_at < t + period * 97) {
            columns.add(spike_at, 2047.0f, 1);
            columns.add(spike_at + period, 300.0f, 1);
        }
    }

    ASSERT_EQ(columns.columns().size(), time_columns::k_columns);
    const column_span* top = highest(columns);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->high, 2047.0f);
    EXPECT_EQ(static_cast<std::uint64_t>(top - columns.columns().data()), spike_at / columns.width_us());
    EXPECT_EQ(top->low, 300.0f);
    std::uint64_t total = 0;
    for (const column_span& c : columns.columns())
        total += c.count;
    EXPECT_EQ(total, 40000000000ull / (period * 97) + 1 + 2);
}

// Merging keeps the order of first and last, and the runs they belong to,
// which is what joins a curve across columns.
TEST(TimeColumns, MergedColumnsKeepTheirFirstAndLastInOrder)
{
    time_columns columns;
    columns.add(0, 10.0f, 1);
    columns.add(100, 30.0f, 1);
    columns.add(200, 5.0f, 2);
    columns.add(time_columns::k_columns * 64 * 2, 1.0f, 3);  // widens twice: 0..200 share a column
    const column_span& first = columns.columns()[0];
    EXPECT_EQ(columns.width_us(), 256u);
    EXPECT_EQ(first.count, 3u);
    EXPECT_EQ(first.first, 10.0f);
    EXPECT_EQ(first.last, 5.0f);
    EXPECT_EQ(first.low, 5.0f);
    EXPECT_EQ(first.high, 30.0f);
    EXPECT_EQ(first.first_run, 1u);
    EXPECT_EQ(first.last_run, 2u);
}

// Three million marks on a wandering path: the list stays within its
// bound, merging them in ever wider cells.
TEST(StrokeMarks, StayBoundedOnALongPath)
{
    stroke_marks marks(22352, 13970);
    std::uint32_t state = 12345;
    float x = 10000, y = 7000;
    for (int i = 0; i < 3000000; ++i) {
        state = state * 1103515245u + 12345u;
        x = std::clamp(x + static_cast<float>(static_cast<int>(state >> 16) % 61 - 30), 0.0f, 22352.0f);
        y = std::clamp(y + static_cast<float>(static_cast<int>(state >> 8) % 61 - 30), 0.0f, 13970.0f);
        const bool hovering = (i / 1000) % 2 == 0;
        marks.add({x, y, hovering ? 2.0f : 1.5f, hovering ? mark_kind::hover : mark_kind::tip,
                   hovering && i % 1000 != 0});
    }
    EXPECT_LE(marks.marks().size(), stroke_marks::k_most_marks);
    EXPECT_GT(marks.cell(), 22352.0 / 512);
    EXPECT_FALSE(marks.thinned());
}

// Marks that no cell merges, from corner to corner, in turns of a contact
// and a hover path: past the widest cells every other mark goes, and a
// path that lost a contact's mark is not joined across it.
TEST(StrokeMarks, ThinnedPathsNeverJoinAcrossAContact)
{
    stroke_marks marks(22352, 13970);
    for (std::size_t i = 0; i < 3 * stroke_marks::k_most_marks; ++i) {
        const bool far = i % 2 == 1;
        const std::size_t turn = i % 3;  // a contact's mark, a path's start, the path going on
        marks.add({far ? 22000.0f : 100.0f, far ? 13000.0f : 100.0f, 2.0f,
                   turn == 0 ? mark_kind::tip : mark_kind::hover, turn == 2});
    }
    const std::vector<stroke_mark>& kept = marks.marks();
    EXPECT_TRUE(marks.thinned());
    EXPECT_LE(kept.size(), stroke_marks::k_most_marks);
    std::size_t joined = 0;
    for (std::size_t i = 1; i < kept.size(); ++i) {
        if (kept[i].kind == mark_kind::hover && kept[i].joined) {
            ++joined;
            ASSERT_EQ(kept[i - 1].kind, mark_kind::hover) << "mark " << i << " joins a path across a contact";
        }
    }
    EXPECT_GT(joined, 0u);
}

// The pressure of each contact is one run, its lift included (a nib that
// stays pressed shows), and the window's circles: hover 2 pixels, touching
// 1 + 2 * pressure / maximum, nothing for the down and up packets.
TEST(TabletSeries, ContactsAreRunsAndMarksAreTheWindows)
{
    tablet_series series(pen_values(), report::tablet_tools::pen);
    series.in_range(7);
    const struct {
        kind what;
        LONG pressure;
    } steps[] = {{kind::hovering, 0},  {kind::down, 100},    {kind::touching, 1023}, {kind::up, 37},
                 {kind::hovering, 0},  {kind::down, 200},    {kind::touching, 2047}, {kind::up, 0}};
    std::int64_t time = 1000000;
    LONG x = 100;
    for (const auto& s : steps) {
        const LONG values[] = {x, 200, s.pressure, 5};
        series.packet(7, false, s.what, values, 4, time);
        time += 500000;  // a column of its own each
        x += 1000;
    }
    const auto& columns = series.pressure().columns();
    std::vector<std::pair<float, std::uint32_t>> contact;
    for (const column_span& c : columns) {
        if (c.count > 0)
            contact.emplace_back(c.first, c.first_run);
    }
    ASSERT_EQ(contact.size(), 6u);
    EXPECT_EQ(contact[2].first, 37.0f);  // the first lift's pressure
    EXPECT_EQ(contact[0].second, contact[2].second);
    EXPECT_NE(contact[2].second, contact[3].second);
    EXPECT_EQ(series.duration_us(), 3500000u);

    std::vector<std::pair<mark_kind, float>> marks;
    for (const stroke_mark& m : series.marks().marks())
        marks.emplace_back(m.kind, m.radius);
    const std::vector<std::pair<mark_kind, float>> window = {{mark_kind::hover, 2.0f},
                                                             {mark_kind::tip, 1.0f + 2.0f * 1023 / 2047},
                                                             {mark_kind::hover, 2.0f},
                                                             {mark_kind::tip, 3.0f}};
    EXPECT_EQ(marks, window);
    EXPECT_FALSE(series.marks().marks()[2].joined);  // a new hover path after the contact
}
