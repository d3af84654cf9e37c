// What a picture of one tablet's session draws, kept while the stylus
// runs in memory that does not grow with the session: the marks the pen
// left on the active area, and pressure and tilt over time in columns of
// time that widen as the session grows, each keeping the extremes of its
// values so that a spike survives. Fed beside the tablet's health, from the
// same notifications; it knows no COM, clock or drawing.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "report/tablet_health.h"

namespace report {

// The values that fell in one column of time: their extremes, the first
// and the last, and the runs (contacts, visits) those two belong to, so
// that a curve is joined from column to column only within one run.
struct column_span {
    std::uint32_t count = 0;  // saturates
    float first = 0.0f, last = 0.0f, low = 0.0f, high = 0.0f;
    std::uint32_t first_run = 0, last_run = 0;

    void add(float value, std::uint32_t run);
    // `later` covers the time after this one's.
    void merge(const column_span& later);
};

// One value over time from a common origin, in k_columns columns: when a
// time falls past the last, neighbours merge and each column covers twice
// as long.
class time_columns {
public:
    static constexpr std::size_t k_columns = 2048;

    void add(std::uint64_t offset_us, float value, std::uint32_t run);

    bool empty() const { return m_columns.empty(); }
    // Column i covers [i * width_us, (i + 1) * width_us) after the origin.
    std::uint64_t width_us() const { return m_width_us; }
    const std::vector<column_span>& columns() const { return m_columns; }

private:
    void widen();

    std::uint64_t m_width_us = 64;
    std::vector<column_span> m_columns;  // none until the first value
};

enum class mark_kind : std::uint8_t { hover, tip, eraser };

// A packet as the trace window draws it: a circle of `radius` pixels.
struct stroke_mark {
    float x, y;  // packet units (0.01 mm from the axis' minimum, or device units)
    float radius;
    mark_kind kind;
    bool joined;  // hovering: the pen's path comes from the mark before
    // A touch contact's (multi-touch on): 1 + its place in
    // tablet_series::contact_labels(); 0 for any other mark.
    std::uint16_t contact = 0;
};

// A touch contact as a picture names it.
struct contact_label {
    long long tracking_id;
    int slot;
};

// The marks of a session, at most k_most_marks: a mark that falls in the
// same cell as the one before, of the same kind, adds only its radius to
// it. When they are too many the cells grow twice as wide and the marks
// merge again; past cells of 1/32 of the area, every other mark goes.
class stroke_marks {
public:
    static constexpr std::size_t k_most_marks = std::size_t{1} << 18;

    // `width` and `height` of the area in packet units.
    stroke_marks(double width, double height);

    void add(const stroke_mark& mark);
    const std::vector<stroke_mark>& marks() const { return m_marks; }
    // Packet units across a cell.
    double cell() const { return m_cell; }
    // Marks were dropped, not only merged.
    bool thinned() const { return m_thinned; }

private:
    bool same_cell(const stroke_mark& a, const stroke_mark& b) const;
    // Adds `mark` to `last` when it falls there.
    bool merges(stroke_mark& last, const stroke_mark& mark) const;
    void shrink();

    double m_cell;
    double m_largest_cell;
    bool m_thinned = false;
    std::vector<stroke_mark> m_marks;
};

class tablet_series {
public:
    tablet_series(const std::vector<value_info>& values, tablet_tools tools);

    void in_range(std::uint32_t cursor);
    void out_of_range(std::uint32_t cursor);
    // The cursor that came into range is a touch contact: its marks are
    // that contact's from now on.
    void contact_began(std::uint32_t cursor, long long tracking_id, int slot);
    // As tablet_health::packet takes it.
    void packet(std::uint32_t cursor, bool inverted, tablet_health::packet_kind kind, const LONG* values,
                std::size_t count, std::int64_t time_us);

    // ---- what it kept ----
    bool any() const { return m_any; }
    // The device's time of the first packet, and from it to the latest.
    std::int64_t first_time_us() const { return m_first_us; }
    std::uint64_t duration_us() const { return m_duration_us; }
    const stroke_marks& marks() const { return m_marks; }
    // Pressure of the packets in contact, one run per contact.
    const time_columns& pressure() const { return m_pressure; }
    // Tilt of every packet, one run per visit in range; empty where the
    // tablet has no such value.
    const time_columns& tilt_x() const { return m_tilt_x; }
    const time_columns& tilt_y() const { return m_tilt_y; }
    // The contacts the marks name, in the order they began; past
    // k_most_contact_labels their marks name none.
    static constexpr std::size_t k_most_contact_labels = 65535;
    const std::vector<contact_label>& contact_labels() const { return m_contact_labels; }

private:
    struct cursor_state {
        std::uint32_t visit = 0;    // 0: not yet counted
        std::uint32_t contact = 0;  // 0: not touching
        std::uint16_t label = 0;    // a touch contact's, as its marks carry it
    };
    std::vector<contact_label> m_contact_labels;

    int m_pressure_index;
    int m_tilt_x_index;
    int m_tilt_y_index;
    float m_pressure_maximum;  // what the window scales circles by; 0: no pressure there
    tablet_tools m_tools;

    bool m_any = false;
    std::int64_t m_first_us = 0;
    std::uint64_t m_duration_us = 0;
    std::uint32_t m_runs = 0;
    std::uint32_t m_hover_path = 0;  // the visit whose hover path the last mark ends, or 0
    std::map<std::uint32_t, cursor_state> m_cursors;
    stroke_marks m_marks;
    time_columns m_pressure;
    time_columns m_tilt_x;
    time_columns m_tilt_y;
};

}  // namespace report
