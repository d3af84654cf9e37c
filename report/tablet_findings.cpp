#include "report/tablet_findings.h"

#include <algorithm>
#include <cmath>

#include "report/finding_thresholds.h"
#include "tabletpc/stylus_frame_info.h"

namespace report {

const std::vector<finding_kind> k_finding_kinds = {
    {"ghost-input",
     "input came that no tool made; look for a charger, a display cable or a metal surface near the sensor, and try "
     "another port"},
    {"no-leave",
     "a tool stayed in range without leaving, which blocks touch and the other tools in drivers above; try another "
     "cable or firmware, and report it to the kernel driver"},
    {"button-held-across-leave",
     "a barrel button was still down when its tool left range, so drivers above may see it held; report it to the "
     "kernel driver"},
    {"pressure-without-tip",
     "the pen reported pressure past the tip threshold while the kernel said it was not touching, so drivers going "
     "by pressure and by BTN_TOUCH disagree; try a new nib or report it to the kernel driver"},
    {"tip-without-pressure",
     "the tip touched with no pressure for a whole contact, which applications see as no stroke at all; try a new "
     "nib, and check the pressure curve of the driver"},
    {"split-axes",
     "the device sends one report's values in two frames, which makes diagonal lines wave in every application; "
     "report it to the kernel driver with this recording"},
    {"fast-tool-switch",
     "the eraser and the tip followed each other faster than libinput-based desktops follow, so they may drop the "
     "new tool; flip the pen more slowly, or report it to the desktop's input stack"},
    {"low-activation",
     "contacts began below the common tip threshold, so desktops start those strokes late or miss light ones; a "
     "lower tip threshold or a new nib helps"},
    {"stationary-jitter",
     "the position wanders while the tool is held still, beyond what pen certification allows; keep the tablet "
     "away from electrical noise, try another cable or power supply"},
    {"low-report-rate",
     "the device reports less often than devices must, so strokes come out as segments; check the USB port (no hub), "
     "the Bluetooth link or the device's mode"},
    {"rate-differs-by-state",
     "the device reports at a different rate hovering than touching; applications that predict the pen go wrong at "
     "every lift; report it to the device's maker"},
    {"delivery-latency",
     "how long after the kernel stamped a frame inkprobe read it: what this machine adds before any application, not "
     "the pen-to-screen latency; a high figure points at a busy or power-saving system"},
    {"contacts-beyond-slots",
     "more contacts were down at once than the device says it can track, or one came in a slot beyond them, so "
     "drivers above drop or confuse contacts; report it with this recording to the kernel driver or the device's "
     "maker"},
    {"lost-contact",
     "a contact vanished without its lift (its slot taken by a new tracking id, or its device gone while it was "
     "down), which drivers above see as a touch that never ended; report it to the kernel driver with this "
     "recording"},
    {"stuck-contact",
     "a contact never moved and was still down when the session ended; if no finger rested there, it is a ghost "
     "of the sensor: clean the screen, move chargers and cables away, or recalibrate it"},
    {"palm",
     "a contact far larger than the others, a palm or the side of a hand, which drivers above reject as no finger; "
     "keep the hand off the screen or turn on the desktop's palm rejection"},
    {"outside-range",
     "the device sent values outside the range it advertises, which drivers above clip; the device's description "
     "(hwdb) may need a fix"},
    {"no-resolution",
     "an axis has no resolution, so no size in millimetres can be known and drivers above guess or refuse the "
     "tablet; a hwdb entry with the resolution fixes it"},
};

const char* severity_name(severity level)
{
    switch (level) {
    case severity::fault:
        return "fault";
    case severity::warning:
        return "warning";
    case severity::note:
        return "note";
    }
    return "note";
}

namespace {

constexpr std::uint64_t bit(unsigned int axis) { return std::uint64_t{1} << axis; }
// The kernel's codes of the axes the packets carry first.
constexpr unsigned int k_abs_x = 0x00, k_abs_y = 0x01, k_abs_pressure = 0x18;
constexpr unsigned int k_abs_mt_x = 0x35, k_abs_mt_y = 0x36, k_abs_mt_pressure = 0x3a;

constexpr std::uint64_t k_x_axes = bit(k_abs_x) | bit(k_abs_mt_x);
constexpr std::uint64_t k_y_axes = bit(k_abs_y) | bit(k_abs_mt_y);
constexpr std::uint64_t k_pressure_axes = bit(k_abs_pressure) | bit(k_abs_mt_pressure);

bool any(std::uint64_t axes, std::uint64_t of) { return (axes & of) != 0; }

double share_of(long long value, const value_info& info)
{
    const double span = static_cast<double>(info.maximum) - static_cast<double>(info.minimum);
    return span > 0 ? (static_cast<double>(value) - static_cast<double>(info.minimum)) * 100.0 / span : 0.0;
}

// The spread of values about their own average over 5 packets: a hand's
// drift, a slow curve or a small letter follows that average, jitter does not.
double spread_about_average(const long long* v, std::size_t n)
{
    double low = 0.0, high = 0.0;
    for (std::size_t i = 2; i + 2 < n; ++i) {
        const double average = static_cast<double>(v[i - 2] + v[i - 1] + v[i] + v[i + 1] + v[i + 2]) / 5.0;
        const double r = static_cast<double>(v[i]) - average;
        low = i == 2 ? r : std::min(low, r);
        high = i == 2 ? r : std::max(high, r);
    }
    return high - low;
}

}  // namespace

void tablet_findings::occurrences::add(double seconds, std::size_t keep)
{
    add(occurrence{seconds, false, 0, 0}, keep);
}

void tablet_findings::occurrences::add(const occurrence& at, std::size_t keep)
{
    ++count;
    if (first.size() < keep)
        first.push_back(at);
}

tablet_findings::tablet_findings(std::vector<value_info> values, tablet_tools tools)
    : m_values(std::move(values)),
      m_tools(tools),
      m_keep(static_cast<std::size_t>(limit_of(limit::shown_occurrences)))
{
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        if (m_values[i].name == "NORMAL_PRESSURE")
            m_pressure = static_cast<int>(i);
    }
    m_units = m_values.size() >= 2 && m_values[0].units == "0.01 mm" && m_values[1].units == "0.01 mm";
}

double tablet_findings::seconds(std::int64_t time_us) const
{
    return static_cast<double>(time_us - m_origin) / 1e6;
}

void tablet_findings::add(occurrences& list, std::int64_t time_us) const { list.add(seconds(time_us), m_keep); }

void tablet_findings::frame(const finding_frame& frame)
{
    if (m_any_frame && frame.serial == m_frame.serial)
        return;
    m_any_frame = true;
    m_frame = frame;
    if (!m_has_origin) {
        m_has_origin = true;
        m_origin = frame.time_us;
    }
    m_last_time = std::max(m_last_time, frame.time_us);
    if (frame.device_clock && frame.has_read_time) {
        if (frame.read_us >= frame.time_us)
            m_latency.add(static_cast<std::uint64_t>(frame.read_us - frame.time_us));
        else
            ++m_latency_before_stamp;
    }
}

void tablet_findings::in_range(std::uint32_t id)
{
    m_cursors[id] = cursor_state{};
    m_first_packet_due[id] = true;
    // Another tool came in the frame the one before left in, whose key
    // stayed down: the kernel never said that tool left.
    if (m_leave.any && m_frame.device_clock && m_leave.serial == m_frame.serial && m_leave.cursor != id &&
        m_leave.key_still_down)
        add(m_no_leave_key, m_frame.time_us);
}

void tablet_findings::out_of_range(std::uint32_t id)
{
    const auto found = m_cursors.find(id);
    const bool inverted = found != m_cursors.end() && found->second.inverted;
    if (found != m_cursors.end())
        end_run(found->second);
    m_leave.any = true;
    m_leave.serial = m_frame.serial;
    m_leave.cursor = id;
    m_leave.time = m_frame.time_us;
    m_leave.inverted = inverted;
    // Tool keys are the tablet's cursors 1 to 8 (BTN_TOOL_PEN on), in the
    // stylus id's low byte.
    const std::uint32_t local = id & 0xFF;
    m_leave.key_still_down =
        m_frame.device_clock && local >= 1 && local <= 8 && (m_frame.tool_keys >> (local - 1) & 1u) != 0;
    if (m_frame.device_clock && m_tools == tablet_tools::pen && m_frame.buttons != 0)
        add(m_button_held, m_frame.time_us);
    m_cursors.erase(id);
    m_first_packet_due.erase(id);
}

void tablet_findings::removed()
{
    // Tools go with their tablet: none of them failed to leave.
    m_cursors.clear();
    m_first_packet_due.clear();
    m_leave = leave{};
}

void tablet_findings::end_run(cursor_state& c) { c.run_size = 0; }

void tablet_findings::packet(std::uint32_t id, bool inverted, tablet_health::packet_kind kind, const LONG* values,
                             std::size_t count)
{
    if (count < 2)
        return;
    const std::int64_t t = m_frame.time_us;
    if (!m_has_origin) {
        m_has_origin = true;
        m_origin = t;
    }
    cursor_state& c = m_cursors[id];
    using pk = tablet_health::packet_kind;
    const bool touching =
        kind == pk::touching || kind == pk::down || (kind == pk::up && m_tools == tablet_tools::touch);
    const long long x = values[0], y = values[1];
    const bool has_pressure = m_pressure >= 0 && static_cast<std::size_t>(m_pressure) < count;
    const long long pressure = has_pressure ? values[m_pressure] : 0;
    const value_info* pressure_info = has_pressure ? &m_values[static_cast<std::size_t>(m_pressure)] : nullptr;
    const double tip_share = limit_of(limit::tip_threshold_percent);
    ++m_frames_in_range;
    if (has_pressure && pressure > pressure_info->minimum)
        ++m_pressure_seen;

    // A tool switched from tip to eraser or back faster than drivers follow.
    const auto due = m_first_packet_due.find(id);
    if (due != m_first_packet_due.end()) {
        m_first_packet_due.erase(due);
        if (m_tools == tablet_tools::pen && m_leave.any && m_leave.cursor != id && m_leave.inverted != inverted &&
            m_frame.device_clock && t >= m_leave.time &&
            static_cast<double>(t - m_leave.time) < limit_of(limit::tool_switch_ms) * 1000.0) {
            add(m_fast_switch, t);
            if (m_shortest_switch_us < 0 || t - m_leave.time < m_shortest_switch_us)
                m_shortest_switch_us = t - m_leave.time;
        }
    }

    if (c.has_packet) {
        // A pen in range that said nothing for seconds.
        if (m_tools == tablet_tools::pen && m_frame.device_clock &&
            static_cast<double>(t - c.last_time) >= limit_of(limit::silence_in_range_s) * 1e6)
            add(m_no_leave_silence, c.last_time);
        // One report's values in two frames, the second soon after.
        if (m_frame.device_clock && c.touching == touching && t > c.last_time) {
            const std::uint64_t before = c.last_axes, now = m_frame.changed_axes;
            const bool xy_split = (any(before, k_x_axes) != any(before, k_y_axes)) &&
                                  (any(now, k_x_axes) != any(now, k_y_axes)) &&
                                  any(before, k_x_axes) != any(now, k_x_axes);
            const std::uint64_t position = k_x_axes | k_y_axes;
            const bool pressure_split =
                touching && has_pressure &&
                ((any(before, position) && !any(before, k_pressure_axes) && any(now, k_pressure_axes) &&
                  !any(now, position)) ||
                 (any(before, k_pressure_axes) && !any(before, position) && any(now, position) &&
                  !any(now, k_pressure_axes)));
            if (xy_split || pressure_split) {
                const auto interval = static_cast<std::uint64_t>(t - c.last_time);
                (touching ? m_split_touching : m_split_hovering).add(interval);
                if (m_split_first.size() < 64)
                    m_split_first.push_back({seconds(t), interval, touching});
            }
        }
        if (c.touching != touching)
            end_run(c);
    }

    // Pressure while the kernel says hovering.
    if (!touching && kind != pk::up && has_pressure && m_tools == tablet_tools::pen) {
        ++m_hovering_packets;
        const double share = share_of(pressure, *pressure_info);
        if (share > tip_share) {
            add(m_pressure_hovering, t);
            m_highest_hover_share = std::max(m_highest_hover_share, share);
        }
    }

    // Each contact: its first pressure, and whether pressure ever came.
    if (kind == pk::down) {
        c.in_contact = true;
        c.contact_start = t;
        c.contact_max = pressure;
        c.contact_moved = false;
        c.started_low = false;
        if (has_pressure && m_tools == tablet_tools::pen) {
            const double share = share_of(pressure, *pressure_info);
            ++m_contacts_judged;
            m_lowest_first_share = std::min(m_lowest_first_share, share);
            m_highest_first_share = std::max(m_highest_first_share, share);
            c.started_low = share < tip_share;
        }
    } else if (c.in_contact && (kind == pk::touching || kind == pk::up)) {
        if (x != c.x || y != c.y)
            c.contact_moved = true;
        if (kind == pk::touching || m_tools == tablet_tools::touch)
            c.contact_max = std::max(c.contact_max, pressure);
        if (c.started_low && kind == pk::touching && share_of(pressure, *pressure_info) >= tip_share) {
            c.started_low = false;
            add(m_low_activation, c.contact_start);
            m_longest_below_us = std::max(m_longest_below_us, t - c.contact_start);
        }
    }
    if (kind == pk::up && c.in_contact) {
        c.in_contact = false;
        if (c.started_low) {
            ++m_never_above_tip;
            add(m_low_activation, c.contact_start);
        }
        // Touch screens whose pressure never moves do not report it.
        const bool judged = m_tools == tablet_tools::pen || m_pressure_seen > 0;
        if (has_pressure && judged && c.contact_max <= pressure_info->minimum)
            add(m_tip_without_pressure, c.contact_start);
    }

    // Jitter over runs of packets held still.
    if (m_units && m_frame.device_clock) {
        c.run[c.run_size++] = {t, x, y};
        if (c.run_size == c.run.size()) {
            std::array<long long, 32> xs{}, ys{};
            long long low_x = x, high_x = x, low_y = y, high_y = y;
            for (std::size_t i = 0; i < c.run.size(); ++i) {
                xs[i] = c.run[i].x;
                ys[i] = c.run[i].y;
                low_x = std::min(low_x, xs[i]);
                high_x = std::max(high_x, xs[i]);
                low_y = std::min(low_y, ys[i]);
                high_y = std::max(high_y, ys[i]);
            }
            const double extent = limit_of(limit::still_extent_mm) * 100.0;
            if (static_cast<double>(high_x - low_x) <= extent && static_cast<double>(high_y - low_y) <= extent) {
                ++m_still_runs;
                const double jitter =
                    std::max(spread_about_average(xs.data(), xs.size()), spread_about_average(ys.data(), ys.size())) /
                    100.0;
                m_worst_jitter_mm = std::max(m_worst_jitter_mm, jitter);
                if (jitter > limit_of(limit::hover_jitter_mm))
                    m_jitter.add(occurrence{seconds(c.run[0].t), true, c.run[0].x, c.run[0].y}, m_keep);
            }
            c.run_size = 0;
        }
    }

    c.has_packet = true;
    c.touching = touching;
    c.inverted = inverted;
    c.last_time = t;
    c.x = x;
    c.y = y;
    c.pressure = pressure;
    c.last_axes = m_frame.changed_axes;
    if (kind == pk::up && m_tools == tablet_tools::touch)
        c.in_contact = false;
}

std::string tablet_findings::latency_not_measured() const
{
    if (m_latency.count() > 0)
        return {};
    switch (m_content.read_times) {
    case k_read_times_replayed:
        return "the events are replayed: their times are the recording's, not this machine's";
    case k_read_times_refused:
        return "the node did not take CLOCK_MONOTONIC for its events' times";
    case k_read_times_told:
        return m_latency_before_stamp > 0 ? "the frames' times lay after the times they were read"
                                          : "no frame was traced";
    default:
        return "the platform does not tell when each frame was read";
    }
}

namespace {

const finding_kind& kind_named(const char* name)
{
    for (const finding_kind& kind : k_finding_kinds) {
        if (std::string(kind.name) == name)
            return kind;
    }
    return k_finding_kinds.front();
}

struct finding_builder {
    std::vector<finding>& out;
    finding& add(const char* name, severity level, std::uint64_t count, const char* counted,
                 std::vector<occurrence> first = {})
    {
        out.push_back({name, level, count, counted, std::move(first), {}, kind_named(name).advice});
        return out.back();
    }
};

void fig(finding& f, const char* name, double value, int decimals, const char* words)
{
    f.figures.push_back({name, value, decimals, words});
}

}  // namespace

std::vector<finding> tablet_findings::findings(const tablet_health& health) const
{
    std::vector<finding> out;
    finding_builder found{out};

    // ghost-input
    {
        std::uint64_t count = m_content.frames_moving_out_of_range + m_ghost_resting.count;
        std::vector<occurrence> first;
        for (const moving_out_of_range& moved : m_content.first_moving) {
            if (first.size() < m_keep)
                first.push_back({seconds(moved.time_us), true, moved.x, moved.y});
        }
        // A touch contact resting still to the end of the session.
        std::uint64_t resting = 0;
        // With contacts modelled, stuck-contact says it.
        if (m_tools == tablet_tools::touch && m_touch == nullptr) {
            for (const auto& entry : m_cursors) {
                const cursor_state& c = entry.second;
                if (c.in_contact && !c.contact_moved &&
                    static_cast<double>(m_last_time - c.contact_start) >= limit_of(limit::resting_contact_s) * 1e6) {
                    ++resting;
                    if (first.size() < m_keep)
                        first.push_back({seconds(c.contact_start), true, c.x, c.y});
                }
            }
        }
        count += resting;
        if (count > 0) {
            std::sort(first.begin(), first.end(),
                      [](const occurrence& a, const occurrence& b) { return a.seconds < b.seconds; });
            finding& f = found.add("ghost-input", severity::fault, count, "frames or contacts", first);
            fig(f, "frames_moving_out_of_range", static_cast<double>(m_content.frames_moving_out_of_range), 0,
                "frames that moved with no tool in range");
            fig(f, "resting_contacts", static_cast<double>(resting), 0,
                "touch contacts that never moved nor ended");
        }
    }
    // no-leave
    {
        std::uint64_t in_range_at_end = 0;
        std::vector<occurrence> first = m_no_leave_key.first;
        first.insert(first.end(), m_no_leave_silence.first.begin(), m_no_leave_silence.first.end());
        const std::uint64_t faults = m_no_leave_key.count + m_no_leave_silence.count;
        if (m_tools == tablet_tools::pen) {
            for (const auto& entry : m_cursors) {
                if (entry.second.has_packet) {
                    ++in_range_at_end;
                    if (first.size() < m_keep + 1)
                        first.push_back({seconds(entry.second.last_time), false, 0, 0});
                }
            }
        }
        if (faults > 0 || in_range_at_end > 0) {
            std::sort(first.begin(), first.end(),
                      [](const occurrence& a, const occurrence& b) { return a.seconds < b.seconds; });
            if (first.size() > m_keep)
                first.resize(m_keep);
            finding& f = found.add("no-leave", faults > 0 ? severity::warning : severity::note,
                                   faults + in_range_at_end, "times", first);
            fig(f, "replaced_with_key_down", static_cast<double>(m_no_leave_key.count), 0,
                "tools replaced with their key still down");
            fig(f, "silent_in_range", static_cast<double>(m_no_leave_silence.count), 0,
                "silences in range of the limit or longer");
            fig(f, "in_range_at_end", static_cast<double>(in_range_at_end), 0, "tools in range when the session ended");
            if (faults == 0)
                f.advice = "the session ended with a tool in range: if it had been taken away, its leave never came";
        }
    }
    if (m_button_held.count > 0)
        found.add("button-held-across-leave", severity::warning, m_button_held.count, "leaves", m_button_held.first);
    if (m_pressure_hovering.count > 0) {
        finding& f = found.add("pressure-without-tip", severity::warning, m_pressure_hovering.count, "packets",
                               m_pressure_hovering.first);
        fig(f, "hovering_packets", static_cast<double>(m_hovering_packets), 0, "hovering packets");
        fig(f, "highest_percent", m_highest_hover_share, 1, "highest pressure hovering, per cent of the range");
    }
    if (m_tip_without_pressure.count > 0) {
        finding& f = found.add("tip-without-pressure", severity::warning, m_tip_without_pressure.count, "contacts",
                               m_tip_without_pressure.first);
        fig(f, "contacts", static_cast<double>(health.contacts()), 0, "contacts in all");
    }
    // split-axes: against half the typical interval of the state.
    {
        const double share = limit_of(limit::split_interval_share);
        const double hover_limit = share * health.hovering_intervals().typical();
        const double touch_limit = share * health.touching_intervals().typical();
        std::uint64_t count = 0;
        for (const auto& [intervals, under] :
             {std::pair{&m_split_hovering, hover_limit}, std::pair{&m_split_touching, touch_limit}}) {
            for (const auto& bucket : intervals->buckets()) {
                if (bucket.first < under)
                    count += bucket.second;
            }
        }
        if (count > 0) {
            std::vector<occurrence> first;
            double shortest = -1.0;
            for (const split_pair& pair : m_split_first) {
                const double under = pair.touching ? touch_limit : hover_limit;
                if (static_cast<double>(pair.interval_us) >= under)
                    continue;
                if (first.size() < m_keep)
                    first.push_back({pair.seconds, false, 0, 0});
                shortest = shortest < 0 ? static_cast<double>(pair.interval_us)
                                        : std::min(shortest, static_cast<double>(pair.interval_us));
            }
            finding& f = found.add("split-axes", severity::warning, count, "frames", first);
            fig(f, "frames_in_range", static_cast<double>(m_frames_in_range), 0, "packets in all");
            fig(f, "typical_interval_ms",
                (health.touching_intervals().count() > 0 ? health.touching_intervals() : health.hovering_intervals())
                        .typical() /
                    1000.0,
                3, "typical interval");
        }
    }
    if (m_fast_switch.count > 0) {
        finding& f =
            found.add("fast-tool-switch", severity::warning, m_fast_switch.count, "switches", m_fast_switch.first);
        fig(f, "shortest_ms", static_cast<double>(m_shortest_switch_us) / 1000.0, 3, "shortest switch");
    }
    if (m_low_activation.count > 0 || m_never_above_tip > 0) {
        finding& f =
            found.add("low-activation", severity::note, m_low_activation.count, "contacts", m_low_activation.first);
        fig(f, "contacts", static_cast<double>(m_contacts_judged), 0, "contacts in all");
        fig(f, "rose_later", static_cast<double>(m_low_activation.count - m_never_above_tip), 0,
            "began below the tip threshold and rose past it");
        fig(f, "never_reached", static_cast<double>(m_never_above_tip), 0, "never reached it");
        fig(f, "lowest_first_percent", m_lowest_first_share, 1, "lowest first pressure, per cent");
        fig(f, "highest_first_percent", m_highest_first_share, 1, "highest first pressure, per cent");
        fig(f, "longest_below_ms", static_cast<double>(m_longest_below_us) / 1000.0, 3, "longest below");
    }
    if (m_jitter.count > 0) {
        finding& f = found.add("stationary-jitter", severity::warning, m_jitter.count, "still runs", m_jitter.first);
        fig(f, "still_runs", static_cast<double>(m_still_runs), 0, "still runs in all");
        fig(f, "worst_mm", m_worst_jitter_mm, 2, "worst spread");
    }
    // Report rates, from the health's intervals.
    {
        const double enough = limit_of(limit::rate_intervals);
        // The device's own cadence: the typical interval, which frames the
        // kernel leaves out for a tool held still (nothing changed) do not slow.
        const report_rate touching = health.touching_intervals().rate();
        const report_rate hovering = health.hovering_intervals().rate();
        const bool touch_known =
            touching.typical_us > 0.0 && static_cast<double>(health.touching_intervals().count()) >= enough;
        const bool hover_known =
            hovering.typical_us > 0.0 && static_cast<double>(health.hovering_intervals().count()) >= enough;
        const double touching_hz = touch_known ? 1e6 / touching.typical_us : 0.0;
        const double hovering_hz = hover_known ? 1e6 / hovering.typical_us : 0.0;
        if (touch_known && m_tools != tablet_tools::pointer) {
            const double need = m_tools == tablet_tools::touch ? limit_of(limit::touch_screen_hz)
                                                               : limit_of(limit::pen_touching_hz);
            if (touching_hz < need) {
                const bool older_met = m_tools == tablet_tools::pen &&
                                       touching_hz >= limit_of(limit::pen_touching_older_hz);
                finding& f = found.add("low-report-rate", older_met ? severity::note : severity::warning,
                                       touching.counted, "intervals");
                fig(f, "touching_hz", touching_hz, 1, "touching");
                fig(f, "required_hz", need, 0, "required");
                fig(f, "gaps", static_cast<double>(touching.gaps), 0, "gaps");
            }
        }
        if (touch_known && hover_known && m_tools == tablet_tools::pen) {
            const double apart = std::fabs(hovering_hz - touching_hz) * 100.0 / std::max(hovering_hz, touching_hz);
            if (apart > limit_of(limit::rate_difference_percent)) {
                finding& f = found.add("rate-differs-by-state", severity::warning,
                                       hovering.counted + touching.counted, "intervals");
                fig(f, "hovering_hz", hovering_hz, 1, "hovering");
                fig(f, "touching_hz", touching_hz, 1, "touching");
                fig(f, "apart_percent", apart, 1, "apart, per cent");
            }
        }
    }
    if (m_latency.count() > 0) {
        finding& f = found.add("delivery-latency", severity::note, m_latency.count(), "frames");
        fig(f, "median_ms", m_latency.median() / 1000.0, 3, "median");
        fig(f, "p99_ms", m_latency.quantile(0.99) / 1000.0, 3, "99th percentile");
        fig(f, "max_ms", static_cast<double>(m_latency.maximum()) / 1000.0, 3, "max");
    }
    {
        std::uint64_t outside = 0;
        std::uint64_t values = 0;
        for (const value_range& range : health.ranges()) {
            outside += range.below + range.above;
            values += range.below + range.above > 0 ? 1 : 0;
        }
        if (outside > 0) {
            finding& f = found.add("outside-range", severity::note, outside, "values");
            fig(f, "axes", static_cast<double>(values), 0, "values affected");
        }
    }
    if (m_tools != tablet_tools::pointer && m_values.size() >= 2 && !m_units) {
        // Touch screens without one are common, and their drivers do without.
        const std::uint64_t axes = (m_values[0].units == "0.01 mm" ? 0 : 1) + (m_values[1].units == "0.01 mm" ? 0 : 1);
        finding& f = found.add("no-resolution", m_tools == tablet_tools::pen ? severity::warning : severity::note,
                               axes, "axes of X and Y");
        fig(f, "x_without", m_values[0].units == "0.01 mm" ? 0.0 : 1.0, 0, "X without");
        fig(f, "y_without", m_values[1].units == "0.01 mm" ? 0.0 : 1.0, 0, "Y without");
    }
    contact_findings(out);
    std::stable_sort(out.begin(), out.end(),
                     [](const finding& a, const finding& b) { return a.level < b.level; });
    return out;
}

void tablet_findings::contact_findings(std::vector<finding>& out) const
{
    if (m_touch == nullptr)
        return;
    finding_builder found{out};
    const std::vector<contact_record>& contacts = m_touch->contacts();
    const auto by_time = [](const occurrence& a, const occurrence& b) { return a.seconds < b.seconds; };
    const auto keep_first = [&](std::vector<occurrence>& first) {
        std::stable_sort(first.begin(), first.end(), by_time);
        if (first.size() > m_keep)
            first.resize(m_keep);
    };

    // contacts-beyond-slots: a tablet that says one cursor says nothing of
    // slots (the Linux build gives 1 to type-A devices, which tell no count).
    if (m_advertised > 1) {
        std::uint64_t count = 0;
        int highest_slot = -1;
        std::vector<occurrence> first;
        for (const contact_record& c : contacts) {
            highest_slot = std::max(highest_slot, c.slot);
            if (c.down_at_begin <= m_advertised && c.slot >= 0 && static_cast<unsigned long>(c.slot) < m_advertised)
                continue;
            ++count;
            first.push_back({seconds(c.begin_us), c.packets > 0, c.first_x, c.first_y});
        }
        if (count > 0) {
            keep_first(first);
            finding& f = found.add("contacts-beyond-slots", severity::warning, count, "contacts", first);
            fig(f, "most_at_once", static_cast<double>(m_touch->most_at_once()), 0, "most at once");
            fig(f, "most_at_once_s", seconds(m_touch->most_at_once_us()), 3, "the most first down at");
            fig(f, "advertised", static_cast<double>(m_advertised), 0, "advertised");
            fig(f, "highest_slot", static_cast<double>(highest_slot), 0, "highest slot");
        }
    }

    // lost-contact: the model counts every one, the kept ones tell when.
    {
        const std::uint64_t count = m_touch->replaced() + m_touch->gone();
        if (count > 0) {
            std::vector<occurrence> first;
            for (const contact_record& c : contacts) {
                if (c.replaced || c.gone)
                    first.push_back({seconds(c.end_us), c.packets > 0, c.last_x, c.last_y});
            }
            keep_first(first);
            finding& f = found.add("lost-contact", severity::warning, count, "contacts", first);
            fig(f, "replaced", static_cast<double>(m_touch->replaced()), 0, "slot taken by a new tracking id");
            fig(f, "gone_with_device", static_cast<double>(m_touch->gone()), 0, "down when the device went away");
            fig(f, "contacts", static_cast<double>(m_touch->seen()), 0, "contacts in all");
        }
    }

    // stuck-contact: down to the end, within the radius all along. Without
    // a resolution only a contact that never moved a device unit counts.
    {
        const double radius = m_units ? limit_of(limit::stuck_radius_mm) * 100.0 : 0.0;
        const double resting_us = limit_of(limit::resting_contact_s) * 1e6;
        std::uint64_t count = 0, never_moved = 0;
        double farthest = 0.0, shortest_us = -1.0;
        std::vector<occurrence> first;
        for (const contact_record& c : contacts) {
            const double down_us = static_cast<double>(m_last_time - c.begin_us);
            if (c.ended || c.gone || c.packets == 0 || down_us < resting_us || c.farthest > radius)
                continue;
            ++count;
            never_moved += c.moved ? 0 : 1;
            farthest = std::max(farthest, c.farthest);
            shortest_us = shortest_us < 0 ? down_us : std::min(shortest_us, down_us);
            first.push_back({seconds(c.begin_us), true, c.first_x, c.first_y});
        }
        if (count > 0) {
            keep_first(first);
            // Not a unit of movement in seconds is no finger: the ghost-input
            // fault; a finger pressed still may drift within the radius.
            finding& f = found.add("stuck-contact", never_moved > 0 ? severity::fault : severity::warning, count,
                                   "contacts", first);
            fig(f, "never_moved", static_cast<double>(never_moved), 0, "never moved a device unit");
            if (m_units)
                fig(f, "farthest_mm", farthest / 100.0, 2, "farthest from its first position");
            fig(f, "shortest_down_s", shortest_us / 1e6, 3, "shortest down");
        }
    }

    // palm: each contact against the median of the others' touch major.
    {
        std::vector<long long> majors;
        for (const contact_record& c : contacts) {
            if (c.most_major >= 0)
                majors.push_back(c.most_major);
        }
        std::sort(majors.begin(), majors.end());
        const std::size_t n = majors.size();
        // The median of the sorted majors without the one at `without`.
        const auto median_without = [&](std::size_t without) {
            const auto at = [&](std::size_t i) { return static_cast<double>(majors[i < without ? i : i + 1]); };
            const std::size_t others = n - 1;
            return others % 2 == 1 ? at(others / 2) : (at(others / 2 - 1) + at(others / 2)) / 2.0;
        };
        const double ratio = limit_of(limit::palm_major_ratio);
        std::uint64_t count = 0;
        double largest = -1.0, largest_median = 0.0;
        std::vector<occurrence> first;
        if (n >= 2) {
            for (const contact_record& c : contacts) {
                if (c.most_major < 0)
                    continue;
                const std::size_t index =
                    static_cast<std::size_t>(std::lower_bound(majors.begin(), majors.end(), c.most_major) -
                                             majors.begin());
                const double median = median_without(index);
                if (median <= 0.0 || static_cast<double>(c.most_major) < ratio * median)
                    continue;
                ++count;
                if (static_cast<double>(c.most_major) > largest) {
                    largest = static_cast<double>(c.most_major);
                    largest_median = median;
                }
                first.push_back({seconds(c.begin_us), c.packets > 0, c.first_x, c.first_y});
            }
        }
        if (count > 0) {
            keep_first(first);
            finding& f = found.add("palm", severity::note, count, "contacts", first);
            fig(f, "largest_major", largest, 0, "largest touch major");
            fig(f, "median_of_others", largest_median, 1, "median of the others'");
            fig(f, "contacts_with_major", static_cast<double>(n), 0, "contacts with a touch major");
        }
    }
}

}  // namespace report
