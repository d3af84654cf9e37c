// The report intervals as the summary counts them, hovering and touching:
// a histogram with counts on a logarithmic scale, so that a handful of
// hiccups shows beside thousands of regular reports, and the rate and
// jitter the summary gives written beside it.
#include <algorithm>
#include <cmath>

#include "picture/panels.h"

namespace picture {

namespace {

constexpr int k_bins = 80;

struct state_view {
    const char* name;
    const report::interval_statistics* intervals;
    const colour* c;
};

// Round up to one of a few steps times a power of ten.
double round_up(double value)
{
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double m : {1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0}) {
        if (m * power >= value * (1.0 - 1e-9))
            return m * power;
    }
    return 10.0 * power;
}

// The longest interval the axis shows, in microseconds: past the longest
// interval, so that gaps show beside the regular reports, but not so far
// that the regular ones crowd into a bin or two; longer ones are counted
// apart.
double axis_end(const state_view (&states)[2])
{
    double typical = 0.0, longest = 0.0;
    for (const state_view& s : states) {
        if (s.intervals->count() == 0)
            continue;
        typical = std::max(typical, s.intervals->rate().typical_us);
        longest = std::max(longest, static_cast<double>(s.intervals->maximum()));
    }
    const double end = std::clamp(1.1 * longest, 2.0 * report::k_gap_factor * typical, 20.0 * typical);
    return round_up(std::max(end, 10.0));
}

std::string rate_text(const state_view& s, double end_us)
{
    std::string text = std::string(s.name) + ": ";
    if (s.intervals->count() == 0)
        return text + "none";
    const report::report_rate rate = s.intervals->rate();
    if (rate.known)
        text += Fixed(rate.hz, 1) + " Hz, jitter " + Fixed(rate.deviation_us / 1000.0, 3) + " ms";
    else
        text += "rate unknown (the timestamps did not advance)";
    text += ", " + std::to_string(rate.gaps) + (rate.gaps == 1 ? " gap" : " gaps");
    std::uint64_t beyond = 0;
    for (const auto& bucket : s.intervals->buckets()) {
        if (bucket.first >= end_us)
            beyond += bucket.second;
    }
    if (beyond > 0)
        text += "; " + std::to_string(beyond) + " over " + Fixed(end_us / 1000.0, end_us < 1000.0 ? 2 : 0) +
                " ms, the longest " + Fixed(static_cast<double>(s.intervals->maximum()) / 1000.0, 3) + " ms";
    return text;
}

}  // namespace

void DrawIntervalPanel(cairo_t* cr, const box& room, const report::tablet_health& health)
{
    const state_view states[2] = {{"hovering", &health.hovering_intervals(), &k_hover},
                                  {"touching", &health.touching_intervals(), &k_tip}};
    const double end_us = axis_end(states);
    const double bin_us = end_us / k_bins;

    std::uint64_t counts[2][k_bins] = {};
    std::uint64_t most = 1;
    for (int s = 0; s < 2; ++s) {
        for (const auto& bucket : states[s].intervals->buckets()) {
            if (bucket.first >= end_us)
                continue;
            std::uint64_t& count = counts[s][std::min(k_bins - 1, static_cast<int>(bucket.first / bin_us))];
            count += bucket.second;
            most = std::max(most, count);
        }
    }

    const box area{room.left + 62, room.top + 30, room.width - 62 - 14, room.height - 30 - 44};
    const double top = std::log10(1.0 + static_cast<double>(most)) * 1.35;
    const plot p{area, 0.0, end_us / 1000.0, 0.0, top};
    std::vector<tick> y_ticks;
    for (double count = 1.0; std::log10(1.0 + count) <= top; count *= 10.0)
        y_ticks.push_back({std::log10(1.0 + count), count >= 1e6 ? "1e" + Fixed(std::log10(count), 0)
                                                                  : Fixed(count, 0)});
    p.frame(cr, RoundTicks(0.0, end_us / 1000.0, std::max(2, area.width / 70)), "interval between reports (ms)",
            y_ticks, "reports (log scale)", true);
    DrawCaption(cr, area, "Report intervals");

    cairo_save(cr);
    p.clip(cr);
    for (int s = 0; s < 2; ++s) {
        if (states[s].intervals->count() == 0)
            continue;
        // The outline of the bins, filled lightly beneath.
        cairo_move_to(cr, p.x(0.0), p.y(0.0));
        for (int b = 0; b < k_bins; ++b) {
            const double height = p.y(std::log10(1.0 + static_cast<double>(counts[s][b])));
            cairo_line_to(cr, p.x(b * bin_us / 1000.0), height);
            cairo_line_to(cr, p.x((b + 1) * bin_us / 1000.0), height);
        }
        cairo_line_to(cr, p.x(end_us / 1000.0), p.y(0.0));
        colour fill = *states[s].c;
        fill.alpha = 0.18;
        SetColour(cr, fill);
        cairo_fill_preserve(cr);
        SetColour(cr, *states[s].c);
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
        // Where gaps begin.
        const double limit = report::k_gap_factor * states[s].intervals->rate().typical_us / 1000.0;
        const double dashes[] = {3.0, 3.0};
        cairo_set_dash(cr, dashes, 2, 0.0);
        cairo_move_to(cr, std::floor(p.x(limit)) + 0.5, p.area.top);
        cairo_line_to(cr, std::floor(p.x(limit)) + 0.5, p.area.bottom());
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0.0);
    }
    cairo_restore(cr);

    // The rate and jitter, top right inside the plot, over a veil.
    double y = area.top + 14;
    for (const state_view& s : states) {
        const std::string text = rate_text(s, end_us);
        const double width = TextWidth(cr, text, 10.0);
        cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.85);
        cairo_rectangle(cr, area.right() - width - 8, y - 11, width + 6, 15);
        cairo_fill(cr);
        DrawText(cr, area.right() - 5, y, text, 10.0, align::right, *s.c);
        y += 15;
    }
    DrawText(cr, area.right() - 5, y, "dashed: twice the typical interval, where gaps begin", 9.0, align::right);
}

}  // namespace picture
