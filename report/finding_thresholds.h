// Every number the findings judge by, in one table, each with where it
// comes from. The README and the man page list the same table.
#pragma once

#include <cstddef>

namespace report {

enum class limit {
    pen_touching_hz,
    pen_touching_older_hz,
    touch_screen_hz,
    rate_difference_percent,
    hover_jitter_mm,
    tip_threshold_percent,
    tool_switch_ms,
    silence_in_range_s,
    resting_contact_s,
    still_extent_mm,
    still_window_packets,
    stuck_radius_mm,
    palm_major_ratio,
    split_interval_share,
    rate_intervals,
    shown_occurrences,
    count  // not a limit: how many there are
};

struct threshold {
    limit which;
    const char* name;
    double value;
    const char* unit;
    const char* source;
};

inline constexpr threshold k_thresholds[] = {
    {limit::pen_touching_hz, "pen report rate touching", 133.0, "Hz",
     "Windows pen certification: a pen reports at least 133 Hz in contact"},
    {limit::pen_touching_older_hz, "pen report rate touching, older rule", 100.0, "Hz",
     "the older Windows digitizer rule: 100 Hz"},
    {limit::touch_screen_hz, "touch screen report rate", 100.0, "Hz",
     "Windows touch screen certification: 100 Hz a contact"},
    {limit::rate_difference_percent, "rate hovering against touching", 10.0, "%",
     "a pen reports at one rate whether hovering or touching; more than 10 % apart is another mode"},
    {limit::hover_jitter_mm, "stationary jitter", 0.6, "mm",
     "Windows pen certification: hover jitter at most 0.6 mm"},
    {limit::tip_threshold_percent, "tip threshold", 5.0, "% of the pressure range",
     "libinput's default tip threshold: below it a stroke has not begun"},
    {limit::tool_switch_ms, "tool switch", 50.0, "ms",
     "libinput-based desktops drop a tool that comes less than 50 ms after the other left"},
    {limit::silence_in_range_s, "silence in range", 2.0, "s",
     "inkprobe's own: a pen in range reports many times a second; seconds without a frame are a missing leave"},
    {limit::resting_contact_s, "resting contact", 2.0, "s",
     "inkprobe's own: a finger moves by a device unit within seconds; one that never does is no finger"},
    {limit::still_extent_mm, "still run extent", 2.0, "mm",
     "inkprobe's own: packets within 2 mm count as a tool held still"},
    {limit::still_window_packets, "still run length", 32.0, "packets",
     "inkprobe's own: jitter is measured over runs of 32 packets, each packet against the average of the 5 "
     "around it (a hand's drift, a slow curve, a small letter follow that average)"},
    {limit::stuck_radius_mm, "stuck contact radius", 1.0, "mm",
     "inkprobe's own: half the still run extent, so a contact whose every packet lies within 1 mm of its first is "
     "held still (a finger pressed still drifts by less)"},
    {limit::palm_major_ratio, "palm size", 3.0, "times the median touch major of the other contacts",
     "a fingertip touches 7 to 10 mm across and a palm 30 mm and more: 3 times the others is no finger"},
    {limit::split_interval_share, "split frame interval", 0.5, "of the typical interval",
     "inkprobe's own: the second half of a split report comes sooner than half the device's interval"},
    {limit::rate_intervals, "intervals for a rate", 100.0, "intervals",
     "inkprobe's own: fewer intervals say too little of a rate to judge it"},
    {limit::shown_occurrences, "occurrences shown", 5.0, "",
     "inkprobe's own: the first 5 occurrences of a finding are given by time"},
};

static_assert(sizeof k_thresholds / sizeof k_thresholds[0] == static_cast<std::size_t>(limit::count),
              "every limit has its row");

constexpr double limit_of(limit which)
{
    for (const threshold& row : k_thresholds) {
        if (row.which == which)
            return row.value;
    }
    return 0.0;
}

}  // namespace report
