// The strokes: every kept mark as the trace window draws its packet, a
// circle one pixel wide, into a plot of the active area.
#include <algorithm>
#include <cmath>

#include "picture/panels.h"
#include "winapi_linux/gdiplus/ellipse_sprites.h"

namespace picture {

namespace {

using report::mark_kind;
using report::stroke_mark;

// A circle larger than this is a value far beyond the advertised range;
// it is drawn at this size.
constexpr double k_largest_radius = 40.0;

// Pixels as the window's, composited from kept masks; on a vector surface
// true circles.
void draw_circles(cairo_t* cr, const plot& area, const std::vector<stroke_mark>& marks, mark_kind kind,
                  const colour& c)
{
    SetColour(cr, c);
    cairo_set_line_width(cr, 1.0);
    const bool raster = cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_IMAGE;
    bool any = false;
    for (const stroke_mark& mark : marks) {
        if (mark.kind != kind || mark.contact != 0)
            continue;
        const double r = std::clamp(static_cast<double>(mark.radius), 0.5, k_largest_radius);
        const double x = area.x(mark.x);
        const double y = area.y(mark.y);
        if (raster && winapi_linux::gdiplus::draw_kept_ellipse(cr, x - r, y - r, 2 * r, 2 * r, 1.0))
            continue;
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, y, r, 0.0, 2 * M_PI);
        any = true;
    }
    if (any)
        cairo_stroke(cr);
}

void draw_hover_path(cairo_t* cr, const plot& area, const std::vector<stroke_mark>& marks)
{
    SetColour(cr, k_hover_path);
    cairo_set_line_width(cr, 0.8);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    bool any = false;
    for (const stroke_mark& mark : marks) {
        if (mark.kind != mark_kind::hover)
            continue;
        if (mark.joined && any)
            cairo_line_to(cr, area.x(mark.x), area.y(mark.y));
        else
            cairo_move_to(cr, area.x(mark.x), area.y(mark.y));
        any = true;
    }
    if (any)
        cairo_stroke(cr);
}

// The legend beside the caption: a sample of each kind of mark.
void draw_legend(cairo_t* cr, double x, double y)
{
    const struct {
        const colour* c;
        double radius;
        const char* text;
    } entries[] = {{&k_tip, 3.0, "touching (sized by pressure)"},
                   {&k_eraser, 3.0, "eraser"},
                   {&k_hover, 2.0, "hovering"}};
    cairo_set_line_width(cr, 1.0);
    for (const auto& entry : entries) {
        SetColour(cr, *entry.c);
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + 4, y - 4, entry.radius, 0.0, 2 * M_PI);
        cairo_stroke(cr);
        x += 12 + DrawText(cr, x + 12, y, entry.text, 10.0) + 14;
    }
    SetColour(cr, k_hover_path);
    cairo_set_line_width(cr, 0.8);
    cairo_move_to(cr, x, y - 4);
    cairo_line_to(cr, x + 14, y - 4);
    cairo_stroke(cr);
    DrawText(cr, x + 18, y, "path while hovering", 10.0);
}

// Touch contacts, each in its own colour (they repeat past ten).
constexpr colour k_contact_colours[] = {
    {0.0, 0.45, 0.70}, {0.90, 0.38, 0.0}, {0.0, 0.62, 0.45}, {0.80, 0.47, 0.65}, {0.34, 0.71, 0.91},
    {0.84, 0.15, 0.16}, {0.58, 0.40, 0.74}, {0.55, 0.34, 0.29}, {0.74, 0.74, 0.13}, {0.09, 0.75, 0.81},
};
constexpr std::size_t k_contact_colour_count = sizeof k_contact_colours / sizeof k_contact_colours[0];

const colour& contact_colour(std::uint16_t contact) { return k_contact_colours[(contact - 1u) % k_contact_colour_count]; }

// Each contact's path, joining its marks in their order, and its circles;
// one colour at a time.
void draw_contacts(cairo_t* cr, const plot& area, const std::vector<stroke_mark>& marks)
{
    std::vector<std::pair<double, double>> last;
    for (std::size_t colour_index = 0; colour_index < k_contact_colour_count; ++colour_index) {
        bool any = false;
        last.assign(65536, {-1.0, -1.0});
        SetColour(cr, k_contact_colours[colour_index]);
        cairo_set_line_width(cr, 1.0);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        for (const stroke_mark& mark : marks) {
            if (mark.contact == 0 || (mark.contact - 1u) % k_contact_colour_count != colour_index)
                continue;
            const double x = area.x(mark.x), y = area.y(mark.y);
            std::pair<double, double>& before = last[mark.contact];
            if (before.first >= 0.0) {
                cairo_move_to(cr, before.first, before.second);
                cairo_line_to(cr, x, y);
            }
            const double r = std::clamp(static_cast<double>(mark.radius), 0.5, k_largest_radius);
            cairo_new_sub_path(cr);
            cairo_arc(cr, x, y, r, 0.0, 2 * M_PI);
            before = {x, y};
            any = true;
        }
        if (any)
            cairo_stroke(cr);
    }
}

// Below the legend: each contact's colour, by its tracking id and slot,
// five to a line, and a line for the rest.
constexpr std::size_t k_legend_per_line = 5;

int contact_legend_lines(std::size_t contacts)
{
    const std::size_t shown = std::min(contacts, k_contact_colour_count);
    return static_cast<int>((shown + k_legend_per_line - 1) / k_legend_per_line + (contacts > shown ? 1 : 0));
}

void draw_contact_legend(cairo_t* cr, double left, double y, const std::vector<report::contact_label>& labels)
{
    const double first = left + DrawText(cr, left, y, "contacts:", 10.0) + 8;
    double x = first;
    std::size_t shown = 0;
    for (; shown < labels.size() && shown < k_contact_colour_count; ++shown) {
        if (shown > 0 && shown % k_legend_per_line == 0) {
            x = first;
            y += 16;
        }
        SetColour(cr, contact_colour(static_cast<std::uint16_t>(shown + 1)));
        cairo_set_line_width(cr, 1.0);
        cairo_move_to(cr, x, y - 4);
        cairo_line_to(cr, x + 14, y - 4);
        cairo_stroke(cr);
        const std::string text = std::to_string(labels[shown].tracking_id) + " (slot " +
                                 std::to_string(labels[shown].slot) + ")";
        x += 18 + DrawText(cr, x + 18, y, text, 10.0) + 10;
    }
    if (shown < labels.size())
        DrawText(cr, first, y + 16,
                 "and " + std::to_string(labels.size() - shown) + " more, in the same colours in turn", 10.0);
}

// Ticks in millimetres where packets carry 0.01 mm.
std::vector<tick> length_ticks(double span, bool millimetres, int most)
{
    const double unit = millimetres ? 100.0 : 1.0;
    std::vector<tick> ticks = RoundTicks(0.0, span / unit, most);
    for (tick& t : ticks)
        t.value *= unit;
    return ticks;
}

// Strokes of so many marks are drawn into a picture of their own on a
// vector surface: as paths they would make an SVG of tens of megabytes.
constexpr std::size_t k_most_vector_marks = 20000;

void draw_marks(cairo_t* cr, const plot& p, const std::vector<stroke_mark>& marks)
{
    draw_hover_path(cr, p, marks);
    draw_circles(cr, p, marks, mark_kind::hover, k_hover);
    draw_circles(cr, p, marks, mark_kind::tip, k_tip);
    draw_circles(cr, p, marks, mark_kind::eraser, k_eraser);
    draw_contacts(cr, p, marks);
}

}  // namespace

int DrawAreaPanel(cairo_t* cr, const box& room, const report::tablet_health& health,
                  const report::tablet_series& series, const std::vector<report::finding>& findings)
{
    const std::vector<report::value_info>& values = health.values();
    const double width = values.size() > 0 ? std::max<double>(1.0, static_cast<double>(values[0].maximum)) : 1.0;
    const double height = values.size() > 1 ? std::max<double>(1.0, static_cast<double>(values[1].maximum)) : 1.0;
    const bool millimetres = values.size() > 1 && values[0].units == "0.01 mm" && values[1].units == "0.01 mm";

    // The area at its aspect ratio, as large as the room lets it be.
    const int left = room.left + 62, top = room.top + 30;
    // Touch contacts take a legend line of their own below.
    const int below = 16 * contact_legend_lines(series.contact_labels().size());
    const double room_width = room.width - 62 - 14, room_height = room.height - 30 - 76 - below;
    const double scale = std::min(room_width / width, room_height / height);
    const box area{left, top, std::max(1, static_cast<int>(std::lround(width * scale))),
                   std::max(1, static_cast<int>(std::lround(height * scale)))};
    // Y grows downwards on the tablet, as on the screen.
    const plot p{area, 0.0, width, height, 0.0};

    const int most_x = std::max(2, area.width / 70), most_y = std::max(2, area.height / 50);
    const char* unit = millimetres ? " (mm)" : " (device units)";
    p.frame(cr, length_ticks(width, millimetres, most_x), std::string("X") + unit,
            length_ticks(height, millimetres, most_y), std::string("Y") + unit, false);
    DrawCaption(cr, area, "Strokes on the active area");
    draw_legend(cr, area.left, area.bottom() + 52);
    if (below > 0)
        draw_contact_legend(cr, area.left, area.bottom() + 52 + 16, series.contact_labels());

    const std::vector<stroke_mark>& marks = series.marks().marks();
    cairo_save(cr);
    p.clip(cr);
    const bool raster = cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_IMAGE;
    if (raster || marks.size() <= k_most_vector_marks) {
        draw_marks(cr, p, marks);
    } else {
        cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.width + 1, area.height + 1);
        cairo_t* layer_cr = cairo_create(layer);
        plot shifted = p;
        shifted.area.left = shifted.area.top = 0;
        draw_marks(layer_cr, shifted, marks);
        cairo_destroy(layer_cr);
        cairo_set_source_surface(cr, layer, area.left, area.top);
        cairo_paint(cr);
        cairo_surface_destroy(layer);
    }
    SetColour(cr, k_limit);
    cairo_set_line_width(cr, 1.5);
    for (const report::finding& f : findings) {
        for (const report::occurrence& at : f.first) {
            if (!at.has_position)
                continue;
            cairo_new_sub_path(cr);
            cairo_arc(cr, p.x(static_cast<double>(at.x)), p.y(static_cast<double>(at.y)), 5.0, 0.0, 6.2832);
        }
    }
    cairo_stroke(cr);
    cairo_restore(cr);

    // What the area cannot show.
    std::uint64_t outside = 0;
    for (std::size_t i = 0; i < 2 && i < health.ranges().size(); ++i)
        outside += health.ranges()[i].below + health.ranges()[i].above;
    std::string notes;
    if (outside > 0)
        notes = "X or Y beyond the advertised area in " + std::to_string(outside) + " values, cut off at its edge";
    if (series.marks().thinned())
        notes += std::string(notes.empty() ? "" : "; ") + "marks thinned out to keep the picture's memory bounded";
    if (notes.empty())
        return area.bottom() + 56 + below;
    DrawText(cr, area.left, area.bottom() + 70 + below, notes, 10.0, align::left, k_limit);
    return area.bottom() + 74 + below;
}

}  // namespace picture
