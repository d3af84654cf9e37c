#include "picture/sheet.h"

#include "picture/panels.h"
#include "picture/plot.h"

namespace picture {

void DrawSheet(cairo_t* cr, const sheet_title& title, const report::tablet_health& health,
               const report::tablet_series& series, const std::vector<report::finding>& findings)
{
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_paint(cr);
    DrawText(cr, 20, 34, title.heading, 18.0, align::left, k_text, true);
    DrawText(cr, 20, 56, title.details, 12.0);

    const int top = 76, bottom = k_sheet_height - 8;
    const int below = DrawAreaPanel(cr, box{20, top, 700, bottom - top}, health, series, findings);
    DrawSummaryText(cr, box{82, below + 12, 720 - 82, bottom - below - 12}, health, findings);

    // The right column, its panels one above the other.
    const bool tilt = HasTilt(health);
    const int count = tilt ? 3 : 2;
    const int left = 740, width = k_sheet_width - 20 - left;
    const int height = (bottom - top) / count;
    DrawPressurePanel(cr, box{left, top, width, height}, health, series, findings);
    DrawIntervalPanel(cr, box{left, top + height, width, height}, health);
    if (tilt)
        DrawTiltPanel(cr, box{left, top + 2 * height, width, height}, health, series);
}

}  // namespace picture
