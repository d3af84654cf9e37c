#include "picture/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace picture {

namespace {

constexpr double k_tick_size = 10.0;
constexpr double k_name_size = 11.0;
constexpr int k_tick_length = 4;

void select_font(cairo_t* cr, double size, bool bold)
{
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// 1, 2, 2.5 or 5 times a power of ten, at least `rough`.
double round_step(double rough)
{
    if (!(rough > 0.0) || !std::isfinite(rough))
        return 1.0;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (m * power >= rough * (1.0 - 1e-9))
            return m * power;
    }
    return 10.0 * power;
}

int decimals_of(double step)
{
    int decimals = 0;
    while (decimals < 6 && std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) >
                               1e-6 * std::pow(10.0, decimals))
        ++decimals;
    return decimals;
}

// A line between pixel centres, so that one pixel wide it covers whole pixels.
void crisp_line(cairo_t* cr, double x0, double y0, double x1, double y1)
{
    cairo_move_to(cr, std::floor(x0) + 0.5, std::floor(y0) + 0.5);
    cairo_line_to(cr, std::floor(x1) + 0.5, std::floor(y1) + 0.5);
}

}  // namespace

void SetColour(cairo_t* cr, const colour& c)
{
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

double TextWidth(cairo_t* cr, const std::string& text, double size, bool bold)
{
    select_font(cr, size, bold);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    return extents.x_advance;
}

double DrawText(cairo_t* cr, double x, double y, const std::string& text, double size, align where,
                const colour& c, bool bold)
{
    const double width = TextWidth(cr, text, size, bold);
    const double start = where == align::left ? x : where == align::centre ? x - width / 2.0 : x - width;
    SetColour(cr, c);
    cairo_move_to(cr, start, y);
    cairo_show_text(cr, text.c_str());
    cairo_new_path(cr);
    return width;
}

std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::vector<tick> RoundTicks(double low, double high, int most)
{
    std::vector<tick> ticks;
    const double from = std::min(low, high);
    const double to = std::max(low, high);
    if (!std::isfinite(from) || !std::isfinite(to))
        return ticks;
    const double step = round_step((to - from) / std::max(1, most));
    const int decimals = decimals_of(step);
    for (double k = std::ceil(from / step - 1e-9); k * step <= to + step * 1e-9; k += 1.0) {
        const double value = k * step;
        // No "-0".
        ticks.push_back({value, Fixed(std::fabs(value) < step * 1e-9 ? 0.0 : value, decimals)});
        if (ticks.size() > 64)
            break;
    }
    return ticks;
}

double plot::x(double value) const
{
    const double span = x_high - x_low;
    return area.left + (span != 0.0 ? (value - x_low) / span : 0.0) * area.width;
}

double plot::y(double value) const
{
    const double span = y_high - y_low;
    return area.bottom() - (span != 0.0 ? (value - y_low) / span : 0.0) * area.height;
}

void plot::clip(cairo_t* cr) const
{
    cairo_rectangle(cr, area.left, area.top, area.width + 1, area.height + 1);
    cairo_clip(cr);
}

void plot::frame(cairo_t* cr, const std::vector<tick>& x_ticks, const std::string& x_name,
                 const std::vector<tick>& y_ticks, const std::string& y_name, bool grid) const
{
    cairo_save(cr);
    cairo_set_line_width(cr, 1.0);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    if (grid) {
        SetColour(cr, k_grid);
        for (const tick& t : x_ticks)
            crisp_line(cr, x(t.value), area.top, x(t.value), area.bottom());
        for (const tick& t : y_ticks)
            crisp_line(cr, area.left, y(t.value), area.right(), y(t.value));
        cairo_stroke(cr);
    }
    // Just outside the box: the box's pixels are the data's.
    SetColour(cr, k_frame);
    const int l = area.left - 1, t = area.top - 1, r = area.right() + 1, b = area.bottom() + 1;
    crisp_line(cr, l, t, r, t);
    crisp_line(cr, r, t, r, b);
    crisp_line(cr, r, b, l, b);
    crisp_line(cr, l, b, l, t);
    for (const tick& tk : x_ticks)
        crisp_line(cr, x(tk.value), b + 1, x(tk.value), b + k_tick_length);
    for (const tick& tk : y_ticks)
        crisp_line(cr, l - k_tick_length, y(tk.value), l - 1, y(tk.value));
    cairo_stroke(cr);
    cairo_restore(cr);

    for (const tick& tk : x_ticks)
        DrawText(cr, x(tk.value), b + k_tick_length + 11, tk.text, k_tick_size, align::centre);
    double widest = 0.0;
    for (const tick& tk : y_ticks)
        widest = std::max(widest, DrawText(cr, l - k_tick_length - 3, y(tk.value) + 3.5, tk.text, k_tick_size,
                                           align::right));
    DrawText(cr, area.left + area.width / 2.0, b + k_tick_length + 26, x_name, k_name_size, align::centre);
    cairo_save(cr);
    cairo_translate(cr, l - k_tick_length - 8 - widest, area.top + area.height / 2.0);
    cairo_rotate(cr, -M_PI / 2.0);
    DrawText(cr, 0.0, 0.0, y_name, k_name_size, align::centre);
    cairo_restore(cr);
}

void DrawCaption(cairo_t* cr, const box& area, const std::string& caption)
{
    DrawText(cr, area.left - 1, area.top - 8, caption, 12.0, align::left, k_text, true);
}

void DrawNote(cairo_t* cr, const box& area, const std::string& note)
{
    DrawText(cr, area.left + area.width / 2.0, area.top + area.height / 2.0, note, 12.0, align::centre);
}

}  // namespace picture
