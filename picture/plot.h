// What the panels of a sheet share: colours, text, and plots whose frame,
// ticks and labels say what their axes hold.
#pragma once

#include <cairo.h>

#include <string>
#include <utility>
#include <vector>

namespace picture {

struct colour {
    double red, green, blue, alpha = 1.0;
};

// The trace window's: Gdiplus::Color::Green hovering, black touching.
inline constexpr colour k_hover{0.0, 128 / 255.0, 0.0};
inline constexpr colour k_tip{0.0, 0.0, 0.0};
inline constexpr colour k_eraser{190 / 255.0, 0.0, 190 / 255.0};
inline constexpr colour k_hover_path{0.0, 128 / 255.0, 0.0, 0.45};
// Every plot's frame, in a grey of its own, one pixel wide on whole pixels.
inline constexpr colour k_frame{96 / 255.0, 96 / 255.0, 96 / 255.0};
inline constexpr colour k_text{40 / 255.0, 40 / 255.0, 40 / 255.0};
inline constexpr colour k_grid{228 / 255.0, 228 / 255.0, 228 / 255.0};
inline constexpr colour k_limit{220 / 255.0, 0.0, 0.0};  // advertised ranges and what lies beyond
inline constexpr colour k_curve{0.0, 80 / 255.0, 200 / 255.0};
inline constexpr colour k_second_curve{230 / 255.0, 120 / 255.0, 0.0};

void SetColour(cairo_t* cr, const colour& c);

enum class align { left, centre, right };
// One line of UTF-8 text with its baseline at `y`; returns its width.
double DrawText(cairo_t* cr, double x, double y, const std::string& text, double size, align where = align::left,
                const colour& c = k_text, bool bold = false);
double TextWidth(cairo_t* cr, const std::string& text, double size, bool bold = false);

// A rectangle in whole pixels.
struct box {
    int left, top, width, height;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
};

struct tick {
    double value;
    std::string text;
};

// About `most` ticks at round steps (1, 2, 2.5 or 5 times a power of ten)
// from `low` to `high`.
std::vector<tick> RoundTicks(double low, double high, int most);

// A plot: values from `x_low` to `x_high` across the box, and from `y_low`
// at the bottom to `y_high` at the top (a y_low above y_high turns the
// axis downwards, as on a screen).
struct plot {
    box area;
    double x_low, x_high, y_low, y_high;

    double x(double value) const;
    double y(double value) const;

    // The frame just outside the box, the ticks and the axes' names.
    void frame(cairo_t* cr, const std::vector<tick>& x_ticks, const std::string& x_name,
               const std::vector<tick>& y_ticks, const std::string& y_name, bool grid) const;
    // Drawing confined to the box.
    void clip(cairo_t* cr) const;
};

// A panel's caption above its plot.
void DrawCaption(cairo_t* cr, const box& area, const std::string& caption);
// A note in the middle of an empty plot.
void DrawNote(cairo_t* cr, const box& area, const std::string& note);

// "%.*f" of a double.
std::string Fixed(double value, int decimals);

}  // namespace picture
