// Values over the session's time: each pixel column shows the extremes of
// the packets that fell in it, and the curve joins columns within one run
// (a contact, a visit in range), so a spike of one packet stays in sight.
#include <algorithm>
#include <cmath>

#include "picture/panels.h"

namespace picture {

namespace {

using report::column_span;
using report::time_columns;
using report::value_info;

struct pixel_column {
    int x;
    column_span span;
};

// The kept columns merged per pixel column of the plot, whose x is in seconds.
std::vector<pixel_column> per_pixel(const time_columns& series, const plot& p)
{
    std::vector<pixel_column> pixels;
    const std::vector<column_span>& columns = series.columns();
    const double width_s = static_cast<double>(series.width_us()) / 1e6;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].count == 0)
            continue;
        const double middle = std::min((static_cast<double>(i) + 0.5) * width_s, p.x_high);
        const int x = std::min(static_cast<int>(std::floor(p.x(middle))), p.area.right());
        if (!pixels.empty() && pixels.back().x == x)
            pixels.back().span.merge(columns[i]);
        else
            pixels.push_back({x, columns[i]});
    }
    return pixels;
}

void draw_curve(cairo_t* cr, const plot& p, const std::vector<pixel_column>& pixels, const colour& c)
{
    SetColour(cr, c);
    cairo_set_line_width(cr, 1.5);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    auto joined = [&pixels](std::size_t k) {
        return k > 0 && pixels[k - 1].span.last_run == pixels[k].span.first_run;
    };
    for (std::size_t k = 0; k < pixels.size(); ++k) {
        const column_span& s = pixels[k].span;
        const double x = pixels[k].x + 0.5;
        if (joined(k))
            cairo_line_to(cr, x, p.y(s.first));
        else
            cairo_move_to(cr, x, p.y(s.first));
        cairo_line_to(cr, x, p.y(s.high));
        cairo_line_to(cr, x, p.y(s.low));
        cairo_line_to(cr, x, p.y(s.last));
    }
    cairo_stroke(cr);
    // A run of one pixel column and one value would be no line at all.
    for (std::size_t k = 0; k < pixels.size(); ++k) {
        const column_span& s = pixels[k].span;
        if (s.low == s.high && !joined(k) && !(k + 1 < pixels.size() && joined(k + 1))) {
            cairo_new_sub_path(cr);
            cairo_arc(cr, pixels[k].x + 0.5, p.y(s.low), 1.75, 0.0, 2 * M_PI);
        }
    }
    cairo_fill(cr);
}

// Dots where a column reached beyond the advertised range.
void mark_outside(cairo_t* cr, const plot& p, const std::vector<pixel_column>& pixels, const value_info& info)
{
    SetColour(cr, k_limit);
    for (const pixel_column& column : pixels) {
        for (const double v : {static_cast<double>(column.span.high), static_cast<double>(column.span.low)}) {
            if (v > static_cast<double>(info.maximum) || v < static_cast<double>(info.minimum)) {
                cairo_new_sub_path(cr);
                cairo_arc(cr, column.x + 0.5, p.y(v), 2.5, 0.0, 2 * M_PI);
            }
        }
    }
    cairo_fill(cr);
}

void dashed_level(cairo_t* cr, const plot& p, double value, const std::string& label)
{
    const double y = std::floor(p.y(value)) + 0.5;
    const double dashes[] = {5.0, 3.0};
    cairo_save(cr);
    SetColour(cr, k_limit);
    cairo_set_line_width(cr, 1.0);
    cairo_set_dash(cr, dashes, 2, 0.0);
    cairo_move_to(cr, p.area.left, y);
    cairo_line_to(cr, p.area.right(), y);
    cairo_stroke(cr);
    cairo_restore(cr);
    if (!label.empty())
        DrawText(cr, p.area.right() - 4, y - 4, label, 9.5, align::right, k_limit);
}

// The room's plot over the session's time, the box leaving space for the
// caption above and the ticks and names around.
plot time_plot(const box& room, const report::tablet_series& series, double low, double high)
{
    const box area{room.left + 62, room.top + 30, room.width - 62 - 14, room.height - 30 - 44};
    const double seconds = std::max(1e-3, static_cast<double>(series.duration_us()) / 1e6);
    // Room above the highest value, so that a level drawn there shows.
    const double span = std::max(1.0, high - low);
    return {area, 0.0, seconds, low, high + span * 0.08};
}

void time_frame(cairo_t* cr, const plot& p, const std::string& y_name)
{
    p.frame(cr, RoundTicks(p.x_low, p.x_high, std::max(2, p.area.width / 70)), "time since the first packet (s)",
            RoundTicks(p.y_low, p.y_high, std::max(2, p.area.height / 32)), y_name, true);
}

// The extremes of what a series holds, widened to take in [low, high].
void widen(const time_columns& series, double& low, double& high)
{
    for (const column_span& s : series.columns()) {
        if (s.count == 0)
            continue;
        low = std::min(low, static_cast<double>(s.low));
        high = std::max(high, static_cast<double>(s.high));
    }
}

// Packets whose value lay beyond the advertised range, as the summary counts them.
std::uint64_t outside(const report::tablet_health& health, int index)
{
    const report::value_range& range = health.ranges()[static_cast<std::size_t>(index)];
    return range.below + range.above;
}

std::string packets(std::uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " packet" : " packets");
}

}  // namespace

void DrawPressurePanel(cairo_t* cr, const box& room, const report::tablet_health& health,
                       const report::tablet_series& series, const std::vector<report::finding>& findings)
{
    const int index = health.pressure_index();
    if (index < 0) {
        const plot p = time_plot(room, series, 0.0, 1.0);
        time_frame(cr, p, "pressure");
        DrawCaption(cr, p.area, "Pressure over time");
        DrawNote(cr, p.area, "this tablet reports no pressure");
        return;
    }
    const value_info& info = health.values()[static_cast<std::size_t>(index)];
    double low = static_cast<double>(info.minimum), high = static_cast<double>(info.maximum);
    widen(series.pressure(), low, high);
    const plot p = time_plot(room, series, low, high);
    time_frame(cr, p, "pressure (device units)");
    DrawCaption(cr, p.area, "Pressure over time, each contact");

    cairo_save(cr);
    p.clip(cr);
    dashed_level(cr, p, static_cast<double>(info.maximum), "advertised maximum " + std::to_string(info.maximum));
    if (low < static_cast<double>(info.minimum))
        dashed_level(cr, p, static_cast<double>(info.minimum), "advertised minimum " + std::to_string(info.minimum));
    const std::vector<pixel_column> pixels = per_pixel(series.pressure(), p);
    draw_curve(cr, p, pixels, k_curve);
    mark_outside(cr, p, pixels, info);
    // Split frames, where they came, on the time axis.
    SetColour(cr, k_limit);
    cairo_set_line_width(cr, 1.5);
    for (const report::finding& f : findings) {
        for (const report::occurrence& at : f.first) {
            if (f.name != "split-axes")
                continue;
            const double x = p.x(at.seconds);
            cairo_move_to(cr, x, p.area.bottom());
            cairo_line_to(cr, x, p.area.bottom() - 10.0);
        }
    }
    cairo_stroke(cr);
    cairo_restore(cr);
    if (pixels.empty())
        DrawNote(cr, p.area, "no contact: the tip never touched");
    // Inside, top left, clear of the caption.
    const std::uint64_t beyond = outside(health, index);
    const std::string note = beyond == 0 ? "" : info.name + " beyond the advertised range in " + packets(beyond);
    if (!note.empty()) {
        const double width = TextWidth(cr, note, 10.0);
        cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.85);
        cairo_rectangle(cr, p.area.left + 2, p.area.top + 2, width + 6, 15);
        cairo_fill(cr);
        DrawText(cr, p.area.left + 5, p.area.top + 13, note, 10.0, align::left, k_limit);
    }
}

bool HasTilt(const report::tablet_health& health)
{
    return health.index_of("X_TILT_ORIENTATION") >= 0 || health.index_of("Y_TILT_ORIENTATION") >= 0;
}

void DrawTiltPanel(cairo_t* cr, const box& room, const report::tablet_health& health,
                   const report::tablet_series& series)
{
    const struct {
        int index;
        const time_columns* series;
        const colour* c;
        std::string name;
    } axes[] = {{health.index_of("X_TILT_ORIENTATION"), &series.tilt_x(), &k_curve, "X tilt"},
                {health.index_of("Y_TILT_ORIENTATION"), &series.tilt_y(), &k_second_curve, "Y tilt"}};
    double low = 0.0, high = 0.0;
    bool first = true;
    for (const auto& axis : axes) {
        if (axis.index < 0)
            continue;
        const value_info& info = health.values()[static_cast<std::size_t>(axis.index)];
        low = first ? static_cast<double>(info.minimum) : std::min(low, static_cast<double>(info.minimum));
        high = first ? static_cast<double>(info.maximum) : std::max(high, static_cast<double>(info.maximum));
        first = false;
        widen(*axis.series, low, high);
    }
    const plot p = time_plot(room, series, low, high);
    time_frame(cr, p, "tilt (device units)");
    DrawCaption(cr, p.area, "Tilt over time");

    // The legend and what lay beyond the range, right of the caption.
    double x = p.area.right();
    for (auto axis = std::rbegin(axes); axis != std::rend(axes); ++axis) {
        if (axis->index < 0)
            continue;
        const std::uint64_t beyond = outside(health, axis->index);
        const std::string text = axis->name + (beyond == 0 ? "" : " (beyond the range in " + packets(beyond) + ")");
        x -= DrawText(cr, x, p.area.top - 8, text, 10.0, align::right, beyond == 0 ? *axis->c : k_limit) + 8;
        SetColour(cr, *axis->c);
        cairo_set_line_width(cr, 2.0);
        cairo_move_to(cr, x - 14, p.area.top - 12);
        cairo_line_to(cr, x, p.area.top - 12);
        cairo_stroke(cr);
        x -= 24;
    }

    cairo_save(cr);
    p.clip(cr);
    std::vector<double> levels;
    for (const auto& axis : axes) {
        if (axis.index < 0)
            continue;
        const value_info& info = health.values()[static_cast<std::size_t>(axis.index)];
        for (const long long level : {info.minimum, info.maximum}) {
            if (std::find(levels.begin(), levels.end(), static_cast<double>(level)) == levels.end()) {
                levels.push_back(static_cast<double>(level));
                dashed_level(cr, p, static_cast<double>(level), "");
            }
        }
    }
    for (const auto& axis : axes) {
        if (axis.index < 0)
            continue;
        const std::vector<pixel_column> pixels = per_pixel(*axis.series, p);
        draw_curve(cr, p, pixels, *axis.c);
        mark_outside(cr, p, pixels, health.values()[static_cast<std::size_t>(axis.index)]);
    }
    cairo_restore(cr);
}

}  // namespace picture
