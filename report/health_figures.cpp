#include "report/health_figures.h"

#include <cmath>

namespace report {

namespace {

const char* const k_tilt_names[] = {"X_TILT_ORIENTATION", "Y_TILT_ORIENTATION", "AZIMUTH_ORIENTATION",
                                    "ALTITUDE_ORIENTATION"};
const char* const k_distance_names[] = {"Z"};

rate_figures rate_of(const interval_statistics& intervals)
{
    rate_figures figures;
    figures.intervals = intervals.count();
    figures.rate = intervals.rate();
    if (figures.intervals == 0)
        return figures;
    figures.minimum_us = static_cast<double>(intervals.minimum());
    figures.median_us = intervals.median();
    figures.p99_us = intervals.quantile(0.99);
    figures.maximum_us = static_cast<double>(intervals.maximum());
    return figures;
}

nib_verdict nib_of(const tablet_health& health)
{
    // A tablet that went away with a tool touching says nothing of the nib.
    if (health.stuck_at_lift() > 0 || health.stuck_at_leave() > 0)
        return nib_verdict::stuck;
    // Only lifts and leaves that happened tell of the nib.
    if (health.lifts() > 0)
        return nib_verdict::back_to_rest;
    if (health.contacts() > 0)
        return health.went_away_touching() > 0 ? nib_verdict::never_lifted_went_away
                                               : nib_verdict::never_lifted_ended_touching;
    if (health.hovering_packets() > 0)
        return nib_verdict::never_touched;
    return nib_verdict::untold;
}

pressure_figures pressure_of(const tablet_health& health)
{
    pressure_figures p;
    const int index = health.pressure_index();
    p.reported = index >= 0;
    if (p.reported) {
        p.axis = health.values()[static_cast<std::size_t>(index)];
        const value_range& seen = health.ranges()[static_cast<std::size_t>(index)];
        p.any_seen = seen.seen;
        p.highest_seen = seen.highest;
        p.nib = nib_of(health);
    }
    p.rest_is_zero = p.axis.minimum == 0;
    p.above_rest = health.pressure_nonzero();
    p.full_reached = p.above_rest.seen && p.above_rest.highest >= p.axis.maximum;
    p.at_contact = health.pressure_at_contact();
    p.contacts = health.contacts();
    p.lifts = health.lifts();
    p.leaves = health.leaves();
    p.stuck_at_lift = health.stuck_at_lift();
    p.stuck_at_leave = health.stuck_at_leave();
    p.stuck_max = health.stuck_pressure();
    p.went_away_touching = health.went_away_touching();
    return p;
}

std::vector<no_packet_reason> reasons_of(const no_packet_reasons& why)
{
    std::vector<no_packet_reason> reasons;
    if (why.unknown)
        reasons.push_back(no_packet_reason::not_told);
    if (why.every_frame_empty)
        reasons.push_back(no_packet_reason::every_frame_empty);
    if (why.tool_key_never_came)
        reasons.push_back(no_packet_reason::tool_key_never_came);
    if (why.position_never_changed)
        reasons.push_back(no_packet_reason::position_never_changed);
    if (reasons.empty())
        reasons.push_back(no_packet_reason::no_tool_in_range);
    return reasons;
}

template <std::size_t n>
std::vector<std::size_t> axes_named(const tablet_health& health, const char* const (&names)[n])
{
    std::vector<std::size_t> axes;
    for (const char* name : names) {
        const int index = health.index_of(name);
        if (index >= 0)
            axes.push_back(static_cast<std::size_t>(index));
    }
    return axes;
}

}  // namespace

health_figures SummaryFigures(const tablet_health& health)
{
    health_figures f;
    f.frames = health.frames();
    f.hovering_packets = health.hovering_packets();
    f.touching_packets = health.touching_packets();
    f.no_packet = health.no_packet();
    if (f.no_packet) {
        no_packet_reasons why = health.why_no_packet();
        f.no_packet_reasons = reasons_of(why);
        f.other_axes = std::move(why.other_axes);
    }
    f.dropped_reports = health.dropped_events();
    f.frames_not_delivered = health.undelivered_frames();
    f.events_lost = health.events_lost();
    f.frames_with_odd_times = health.content().frames_with_odd_times;
    f.frames_back_in_time = health.content().frames_back_in_time;

    f.plugging.plugged = health.plugged();
    f.plugging.new_in_session = health.added_during_session();
    f.plugging.removed = health.removals();
    f.plugging.came_back = health.returns();
    if (health.returns() > 0)
        f.plugging.came_back_on = health.last_node();

    f.hovering = rate_of(health.hovering_intervals());
    f.touching = rate_of(health.touching_intervals());
    f.pressure = pressure_of(health);

    for (std::size_t i = 0; i < health.values().size(); ++i) {
        const value_range& range = health.ranges()[i];
        f.values.push_back({health.values()[i], range, range.below + range.above});
    }
    f.tilt = axes_named(health, k_tilt_names);
    f.distance = axes_named(health, k_distance_names);

    for (const auto& tool : health.tools()) {
        if (f.tools.size() == k_listed_tools)
            break;
        f.tools.emplace_back(tool.first, tool.second);
    }
    f.all_tools = health.tools().size();
    f.tools_past_the_list = health.tools_past_the_list();
    f.buttons = health.buttons();
    return f;
}

double ShownPercent(long long value, const value_info& info, int decimals)
{
    const double span = static_cast<double>(info.maximum) - static_cast<double>(info.minimum);
    const double exact =
        span > 0 ? (static_cast<double>(value) - static_cast<double>(info.minimum)) * 100.0 / span : 0.0;
    const double step = std::pow(10.0, -decimals);
    const double shown = std::round(exact / step) * step;
    if (value < info.maximum && shown >= 100.0)
        return 100.0 - step;
    if (value > info.minimum && shown <= 0.0)
        return step;
    return shown;
}

}  // namespace report
