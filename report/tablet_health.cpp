#include "report/tablet_health.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace report {

namespace {

void widen(value_range& range, long long value)
{
    if (!range.seen) {
        range.seen = true;
        range.lowest = range.highest = value;
        return;
    }
    range.lowest = std::min(range.lowest, value);
    range.highest = std::max(range.highest, value);
}

}  // namespace

bool tool_key::operator<(const tool_key& other) const
{
    return std::tie(kind, has_serial, serial, identity.kernel_name, identity.has_type, identity.type) <
           std::tie(other.kind, other.has_serial, other.serial, other.identity.kernel_name, other.identity.has_type,
                    other.identity.type);
}

tablet_health::tablet_health(std::vector<value_info> values, tablet_tools tools)
    : m_values(std::move(values)), m_tools_kind(tools), m_ranges(m_values.size())
{
    m_pressure = index_of("NORMAL_PRESSURE");
    m_serial = index_of("SERIAL_NUMBER");
}

int tablet_health::index_of(const std::string& name) const
{
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        if (m_values[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

void tablet_health::frame(std::uint64_t serial)
{
    if (m_any_frame && serial == m_last_frame)
        return;
    m_any_frame = true;
    m_last_frame = serial;
    ++m_frames;
    m_frame_lifts.clear();
    m_stuck_pressure_firm = m_stuck_pressure;
}

void tablet_health::in_range(std::uint32_t id, const tool_identity& identity)
{
    cursor_state& c = cursor(id);
    c = cursor_state{};
    c.identity = identity;
}

void tablet_health::out_of_range(std::uint32_t id)
{
    cursor_state& c = cursor(id);
    ++m_leaves;
    const auto lifted = m_frame_lifts.find(id);
    if (lifted != m_frame_lifts.end())
        lifted->second.left = true;
    if (m_pressure >= 0 && c.last_pressure > m_values[static_cast<std::size_t>(m_pressure)].minimum) {
        ++m_stuck_at_leave;
        m_stuck_pressure = std::max(m_stuck_pressure, c.last_pressure);
        if (lifted != m_frame_lifts.end())
            lifted->second.left_stuck = true;
        else
            m_stuck_pressure_firm = std::max(m_stuck_pressure_firm, c.last_pressure);
    }
    m_cursors.erase(id);
}

void tablet_health::removed(bool last_frame_was_its_end)
{
    ++m_removals;
    if (last_frame_was_its_end) {
        for (const auto& [id, lift] : m_frame_lifts) {
            --m_lifts;
            m_stuck_at_lift -= lift.stuck ? 1 : 0;
            m_leaves -= lift.left ? 1 : 0;
            m_stuck_at_leave -= lift.left_stuck ? 1 : 0;
            ++m_went_away_touching;
        }
        m_stuck_pressure = m_stuck_pressure_firm;
    }
    m_frame_lifts.clear();
    // Tools in range go with the tablet, and no leave is told of them.
    for (const auto& entry : m_cursors)
        m_went_away_touching += entry.second.last_touching ? 1 : 0;
    m_cursors.clear();
}

void tablet_health::added(bool came_back, const std::string& node)
{
    if (came_back)
        ++m_returns;
    else
        m_added_during_session = true;
    m_last_node = node;
}

void tablet_health::packet(std::uint32_t id, bool inverted, packet_kind kind, const LONG* values,
                           std::size_t count, std::int64_t time_us)
{
    cursor_state& c = cursor(id);
    // A touch screen has no hovering: its lift is the contact's last report.
    const bool touching = kind == packet_kind::touching || kind == packet_kind::down ||
                          (kind == packet_kind::up && m_tools_kind == tablet_tools::touch);
    (touching ? m_touching_packets : m_hovering_packets) += 1;

    // The interval counts where the pen stayed hovering or stayed touching:
    // a change of state is no report interval of either.
    if (c.has_time && c.last_touching == touching && time_us >= c.last_time)
        (touching ? m_touching : m_hovering).add(static_cast<std::uint64_t>(time_us - c.last_time));
    c.has_time = true;
    c.last_time = time_us;
    c.last_touching = touching;

    const std::size_t known = std::min(count, m_values.size());
    for (std::size_t i = 0; i < known; ++i) {
        value_range& range = m_ranges[i];
        widen(range, values[i]);
        if (values[i] < m_values[i].minimum)
            ++range.below;
        else if (values[i] > m_values[i].maximum)
            ++range.above;
    }

    if (!c.known_tool) {
        c.known_tool = true;
        tool_key tool;
        if (m_serial >= 0 && static_cast<std::size_t>(m_serial) < known && values[m_serial] != 0) {
            tool.has_serial = true;
            tool.serial = values[m_serial];
        }
        tool.kind = m_tools_kind == tablet_tools::touch     ? "touch"
                    : m_tools_kind == tablet_tools::pointer ? "pointer"
                    : inverted                              ? "eraser"
                                                            : "tip";
        tool.identity = c.identity;
        ++m_tools[tool];
    }
    if (kind == packet_kind::up) {
        ++m_lifts;
        m_frame_lifts[id] = lift_in_frame{};
    }
    if (kind == packet_kind::down)
        ++m_contacts;

    if (m_pressure < 0 || static_cast<std::size_t>(m_pressure) >= known)
        return;
    const long long pressure = values[m_pressure];
    const long long minimum = m_values[static_cast<std::size_t>(m_pressure)].minimum;
    c.last_pressure = pressure;
    if (pressure > minimum)
        widen(m_pressure_nonzero, pressure);
    if (kind == packet_kind::down)
        widen(m_pressure_at_contact, pressure);
    if (kind == packet_kind::up && pressure > minimum) {
        ++m_stuck_at_lift;
        m_stuck_pressure = std::max(m_stuck_pressure, pressure);
        m_frame_lifts[id].stuck = true;
    }
}

tools_not_listed tablet_health::tools_past_the_list() const
{
    tools_not_listed rest;
    std::size_t seen = 0;
    for (const auto& tool : m_tools) {
        if (++seen <= k_listed_tools)
            continue;
        ++rest.tools;
        rest.times_in_range += tool.second;
    }
    return rest;
}

void tablet_health::button_down(const GUID& button, const std::string& kernel_name)
{
    for (button_count& known : m_buttons) {
        if (std::memcmp(&known.button, &button, sizeof button) == 0) {
            ++known.presses;
            return;
        }
    }
    m_buttons.push_back({button, kernel_name, 1});
}

void tablet_health::lost(std::uint64_t dropped_events, std::uint64_t undelivered_frames, std::uint64_t events_lost)
{
    m_dropped_events = dropped_events;
    m_undelivered_frames = undelivered_frames;
    m_events_lost = events_lost;
}

no_packet_reasons tablet_health::why_no_packet() const
{
    no_packet_reasons why;
    if (!m_content.known) {
        why.unknown = true;
        return why;
    }
    if (m_content.frames_with_events == 0) {
        why.every_frame_empty = true;
        return why;
    }
    why.tool_key_never_came = m_content.has_tool_keys && !m_content.tool_key_pressed;
    why.position_never_changed = !m_content.position_changed;
    if (why.position_never_changed)
        why.other_axes = m_content.other_changed_axes;
    return why;
}

}  // namespace report
