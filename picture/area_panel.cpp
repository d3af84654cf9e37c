// The strokes: every kept mark as the trace window draws its packet, a
// circle one pixel wide, into a plot of the active area.
#include <algorithm>
#include <cmath>

#include "picture/panels.h"
#include "platform/gdiplus/ellipse_sprites.h"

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
        if (mark.kind != kind)
            continue;
        const double r = std::clamp(static_cast<double>(mark.radius), 0.5, k_largest_radius);
        const double x = area.x(mark.x);
        const double y = area.y(mark.y);
        if (raster && platform::gdiplus::draw_kept_ellipse(cr, x - r, y - r, 2 * r, 2 * r, 1.0))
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
    const double room_width = room.width - 62 - 14, room_height = room.height - 30 - 76;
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
        return area.bottom() + 56;
    DrawText(cr, area.left, area.bottom() + 70, notes, 10.0, align::left, k_limit);
    return area.bottom() + 74;
}

}  // namespace picture
