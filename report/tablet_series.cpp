#include "report/tablet_series.h"

#include <algorithm>
#include <cmath>

namespace report {

void column_span::add(float value, std::uint32_t run)
{
    if (count == 0) {
        first = low = high = value;
        first_run = run;
    }
    low = std::min(low, value);
    high = std::max(high, value);
    last = value;
    last_run = run;
    if (count != UINT32_MAX)
        ++count;
}

void column_span::merge(const column_span& later)
{
    if (later.count == 0)
        return;
    if (count == 0) {
        *this = later;
        return;
    }
    low = std::min(low, later.low);
    high = std::max(high, later.high);
    last = later.last;
    last_run = later.last_run;
    count = later.count > UINT32_MAX - count ? UINT32_MAX : count + later.count;
}

void time_columns::add(std::uint64_t offset_us, float value, std::uint32_t run)
{
    if (m_columns.empty())
        m_columns.resize(k_columns);
    while (offset_us / m_width_us >= k_columns)
        widen();
    m_columns[static_cast<std::size_t>(offset_us / m_width_us)].add(value, run);
}

void time_columns::widen()
{
    for (std::size_t i = 0; i < k_columns / 2; ++i) {
        column_span merged = m_columns[2 * i];
        merged.merge(m_columns[2 * i + 1]);
        m_columns[i] = merged;
    }
    std::fill(m_columns.begin() + k_columns / 2, m_columns.end(), column_span{});
    m_width_us *= 2;
}

stroke_marks::stroke_marks(double width, double height)
{
    const double span = std::max({width, height, 1.0});
    // About a pixel of the picture at first.
    m_cell = span / 512.0;
    m_largest_cell = span / 32.0;
}

bool stroke_marks::same_cell(const stroke_mark& a, const stroke_mark& b) const
{
    return std::floor(a.x / m_cell) == std::floor(b.x / m_cell) && std::floor(a.y / m_cell) == std::floor(b.y / m_cell);
}

// A hover mark that starts a path is never merged away: the path would
// join what it should not.
bool stroke_marks::merges(stroke_mark& last, const stroke_mark& mark) const
{
    if (last.kind != mark.kind || last.contact != mark.contact || (mark.kind == mark_kind::hover && !mark.joined) ||
        !same_cell(last, mark))
        return false;
    last.radius = std::max(last.radius, mark.radius);
    return true;
}

void stroke_marks::add(const stroke_mark& mark)
{
    if (!m_marks.empty() && merges(m_marks.back(), mark))
        return;
    if (m_marks.size() >= k_most_marks) {
        shrink();
        if (!m_marks.empty() && merges(m_marks.back(), mark))
            return;
    }
    m_marks.push_back(mark);
}

void stroke_marks::shrink()
{
    const std::size_t enough = k_most_marks * 3 / 4;
    while (m_marks.size() > enough && m_cell < m_largest_cell) {
        m_cell *= 2.0;
        std::size_t n = 0;
        for (std::size_t i = 0; i < m_marks.size(); ++i) {
            if (n == 0 || !merges(m_marks[n - 1], m_marks[i]))
                m_marks[n++] = m_marks[i];
        }
        m_marks.resize(n);
    }
    if (m_marks.size() <= enough)
        return;
    // Cells this wide would draw nothing like the strokes: every other mark
    // goes instead, and a path that lost a mark of another kind breaks there.
    m_thinned = true;
    std::size_t n = 0;
    bool broken = false;
    for (std::size_t i = 0; i < m_marks.size(); ++i) {
        const stroke_mark& mark = m_marks[i];
        if (i % 2 == 1) {
            broken = broken || mark.kind != mark_kind::hover || !mark.joined;
            continue;
        }
        stroke_mark kept = mark;
        if (broken)
            kept.joined = false;
        broken = false;
        m_marks[n++] = kept;
    }
    m_marks.resize(n);
}

tablet_series::tablet_series(const std::vector<value_info>& values, tablet_tools tools)
    : m_tools(tools),
      m_marks(values.size() > 0 ? static_cast<double>(values[0].maximum) : 1.0,
              values.size() > 1 ? static_cast<double>(values[1].maximum) : 1.0)
{
    auto index_of = [&values](const char* name) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i].name == name)
                return static_cast<int>(i);
        }
        return -1;
    };
    m_pressure_index = index_of("NORMAL_PRESSURE");
    m_tilt_x_index = index_of("X_TILT_ORIENTATION");
    m_tilt_y_index = index_of("Y_TILT_ORIENTATION");
    // As the window: a range without a positive maximum scales no circle.
    m_pressure_maximum = 0.0f;
    if (m_pressure_index >= 0 && values[static_cast<std::size_t>(m_pressure_index)].maximum > 0)
        m_pressure_maximum = static_cast<float>(values[static_cast<std::size_t>(m_pressure_index)].maximum);
}

void tablet_series::in_range(std::uint32_t cursor)
{
    m_cursors[cursor] = cursor_state{};
}

void tablet_series::contact_began(std::uint32_t cursor, long long tracking_id, int slot)
{
    if (m_contact_labels.size() >= k_most_contact_labels)
        return;
    m_contact_labels.push_back({tracking_id, slot});
    m_cursors[cursor].label = static_cast<std::uint16_t>(m_contact_labels.size());
}

void tablet_series::out_of_range(std::uint32_t cursor)
{
    m_cursors.erase(cursor);
}

void tablet_series::packet(std::uint32_t cursor, bool inverted, tablet_health::packet_kind kind, const LONG* values,
                           std::size_t count, std::int64_t time_us)
{
    using kinds = tablet_health::packet_kind;
    if (values == nullptr || count < 2)
        return;
    if (!m_any) {
        m_any = true;
        m_first_us = time_us;
    }
    // A clock set back puts its packets at the start.
    const std::uint64_t offset = time_us > m_first_us ? static_cast<std::uint64_t>(time_us - m_first_us) : 0;
    m_duration_us = std::max(m_duration_us, offset);

    cursor_state& c = m_cursors[cursor];
    if (c.visit == 0)
        c.visit = ++m_runs;
    // As the health counts it: a touch screen's lift is its contact's last report.
    const bool touching = kind == kinds::touching || kind == kinds::down ||
                          (kind == kinds::up && m_tools == tablet_tools::touch);
    const bool in_contact = touching || kind == kinds::up;
    if (in_contact && c.contact == 0)
        c.contact = ++m_runs;

    auto value = [&](int index) { return static_cast<float>(values[index]); };
    auto has = [count](int index) { return index >= 0 && static_cast<std::size_t>(index) < count; };
    if (in_contact && has(m_pressure_index))
        m_pressure.add(offset, value(m_pressure_index), c.contact);
    if (has(m_tilt_x_index))
        m_tilt_x.add(offset, value(m_tilt_x_index), c.visit);
    if (has(m_tilt_y_index))
        m_tilt_y.add(offset, value(m_tilt_y_index), c.visit);
    if (kind == kinds::up || !touching)
        c.contact = 0;

    // The window draws the packets of InAirPackets and Packets only.
    if (kind == kinds::hovering) {
        m_marks.add({value(0), value(1), 2.0f, mark_kind::hover, m_hover_path == c.visit});
        m_hover_path = c.visit;
        return;
    }
    m_hover_path = 0;
    if (kind != kinds::touching)
        return;
    float radius = 1.0f;
    if (m_pressure_maximum > 0.0f && has(m_pressure_index))
        radius = 1.0f + 2.0f * value(m_pressure_index) / m_pressure_maximum;
    m_marks.add({value(0), value(1), radius, inverted ? mark_kind::eraser : mark_kind::tip, false, c.label});
}

}  // namespace report
