#include "report/tablet_health.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace report {

namespace {

void widen(value_range& range, long long value)
{
    if (!range.seen) {
        range = {true, value, value};
        return;
    }
    range.lowest = std::min(range.lowest, value);
    range.highest = std::max(range.highest, value);
}

}  // namespace

std::string guid_text(const GUID& guid)
{
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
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
}

void tablet_health::in_range(std::uint32_t id)
{
    cursor_state& c = cursor(id);
    c = cursor_state{};
}

void tablet_health::out_of_range(std::uint32_t id)
{
    cursor_state& c = cursor(id);
    if (m_pressure >= 0 && c.last_pressure > m_values[static_cast<std::size_t>(m_pressure)].minimum) {
        ++m_stuck_at_leave;
        m_stuck_pressure = std::max(m_stuck_pressure, c.last_pressure);
    }
    m_cursors.erase(id);
}

void tablet_health::packet(std::uint32_t id, bool inverted, packet_kind kind, const LONG* values,
                           std::size_t count, std::int64_t time_us)
{
    cursor_state& c = cursor(id);
    const bool touching = kind == packet_kind::touching || kind == packet_kind::down;
    (touching ? m_touching_packets : m_hovering_packets) += 1;

    // The interval counts where the pen stayed hovering or stayed touching:
    // a change of state is no report interval of either.
    if (c.has_time && c.last_touching == touching && time_us >= c.last_time)
        (touching ? m_touching : m_hovering).add(static_cast<std::uint64_t>(time_us - c.last_time));
    c.has_time = true;
    c.last_time = time_us;
    c.last_touching = touching;

    const std::size_t known = std::min(count, m_values.size());
    for (std::size_t i = 0; i < known; ++i)
        widen(m_ranges[i], values[i]);

    if (!c.known_tool) {
        c.known_tool = true;
        long long serial = 0;
        if (m_serial >= 0 && static_cast<std::size_t>(m_serial) < known)
            serial = values[m_serial];
        const char* name = m_tools_kind == tablet_tools::touch     ? "touch"
                           : m_tools_kind == tablet_tools::pointer ? "pointer"
                           : inverted                              ? "eraser"
                                                                   : "tip";
        ++m_tools[tool_key{name, serial}];
    }

    if (m_pressure < 0 || static_cast<std::size_t>(m_pressure) >= known)
        return;
    const long long pressure = values[m_pressure];
    const long long minimum = m_values[static_cast<std::size_t>(m_pressure)].minimum;
    c.last_pressure = pressure;
    if (pressure > minimum)
        widen(m_pressure_nonzero, pressure);
    if (kind == packet_kind::down) {
        ++m_contacts;
        widen(m_pressure_at_contact, pressure);
    }
    if (kind == packet_kind::up && pressure > minimum) {
        ++m_stuck_at_lift;
        m_stuck_pressure = std::max(m_stuck_pressure, pressure);
    }
}

void tablet_health::button_down(const GUID& button)
{
    for (auto& known : m_buttons) {
        if (std::memcmp(&known.first, &button, sizeof button) == 0) {
            ++known.second;
            return;
        }
    }
    m_buttons.emplace_back(button, 1);
}

void tablet_health::lost(std::uint64_t dropped_events, std::uint64_t undelivered_frames)
{
    m_dropped_events = dropped_events;
    m_undelivered_frames = undelivered_frames;
}

}  // namespace report
