// The health summary's figures and verdicts, worked out once from a
// tablet's input, for the text and the JSON to render alike. It knows
// nothing of either.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "report/interval_statistics.h"
#include "report/tablet_health.h"

namespace report {

// The report intervals of one state (hovering, touching), in microseconds.
struct rate_figures {
    std::uint64_t intervals = 0;  // none: no rate to tell
    report_rate rate;             // rate.known: the device's timestamps advanced
    double minimum_us = 0.0;
    double median_us = 0.0;
    double p99_us = 0.0;
    double maximum_us = 0.0;
};

// What the pressure at the end of contacts says of the nib.
enum class nib_verdict {
    untold,                     // nothing happened that tells of it
    stuck,                      // pressure above rest when the tip lifted or the tool left
    back_to_rest,               // back to rest every time the tip lifted
    never_lifted_went_away,     // touching until the tablet went away
    never_lifted_ended_touching,  // the session ended in contact
    never_touched,              // hovering only
};

struct pressure_figures {
    bool reported = false;  // the tablet has a pressure axis; the rest of `axis` only then
    value_info axis{"NORMAL_PRESSURE", 0, 0};
    bool rest_is_zero = true;     // the axis starts at zero, as on nearly every pen
    value_range above_rest;       // the lowest pressure above the minimum, and the highest
    bool full_reached = false;    // above_rest reached the advertised maximum
    bool any_seen = false;        // any packet carried a pressure
    long long highest_seen = 0;   // of all packets, rest included
    value_range at_contact;       // the first packet of each contact
    std::uint64_t contacts = 0;
    std::uint64_t lifts = 0;
    std::uint64_t leaves = 0;
    std::uint64_t stuck_at_lift = 0;
    std::uint64_t stuck_at_leave = 0;
    long long stuck_max = 0;
    std::uint64_t went_away_touching = 0;
    nib_verdict nib = nib_verdict::untold;
};

// A value of the packets: what it advertised and what came.
struct value_figures {
    value_info info;
    value_range range;
    std::uint64_t outside = 0;  // packets beyond the advertised range
};

// Why frames gave no packet, in the order they are told.
enum class no_packet_reason { not_told, every_frame_empty, tool_key_never_came, position_never_changed, no_tool_in_range };

struct plugging_figures {
    bool plugged = false;  // any of the below happened
    bool new_in_session = false;
    std::uint64_t removed = 0;
    std::uint64_t came_back = 0;
    std::string came_back_on;  // the node it came back on last; empty where it did not, or unknown
};

struct health_figures {
    std::uint64_t frames = 0;
    std::uint64_t hovering_packets = 0;
    std::uint64_t touching_packets = 0;
    bool no_packet = false;  // frames came, no packet: the reasons say why
    std::vector<no_packet_reason> no_packet_reasons;
    std::vector<std::string> other_axes;  // what changed where X and Y did not
    std::uint64_t dropped_reports = 0;
    std::uint64_t frames_not_delivered = 0;
    std::uint64_t events_lost = 0;
    std::uint64_t frames_with_odd_times = 0;
    std::uint64_t frames_back_in_time = 0;
    plugging_figures plugging;
    rate_figures hovering;
    rate_figures touching;
    pressure_figures pressure;
    std::vector<value_figures> values;  // in the packet's order
    // Of `values`, the tilt axes and the distance the tablet has.
    std::vector<std::size_t> tilt;
    std::vector<std::size_t> distance;
    // The first k_listed_tools tools, with their times in range, and the rest counted.
    std::vector<std::pair<tool_key, std::uint64_t>> tools;
    std::size_t all_tools = 0;
    tools_not_listed tools_past_the_list;
    std::vector<button_count> buttons;
};

health_figures SummaryFigures(const tablet_health& health);

// Where `value` lies in the advertised range, in per cent, rounded to
// `decimals` but never onto an end of the range it has not reached: a
// pressure short of the maximum never shows as 100 %.
double ShownPercent(long long value, const value_info& info, int decimals);

}  // namespace report
