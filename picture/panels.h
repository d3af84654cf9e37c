// The panels of a tablet's sheet, each drawn into the room it is given
// (its caption, plot, ticks and axes' names inside it).
#pragma once

#include <cairo.h>

#include "picture/plot.h"
#include "report/tablet_health.h"
#include "report/tablet_series.h"

namespace picture {

// The active area at its true aspect ratio, with the marks as the trace
// window draws them and the pen's path while hovering. Returns the lowest
// row it drew on.
int DrawAreaPanel(cairo_t* cr, const box& room, const report::tablet_health& health,
                   const report::tablet_series& series);
// Pressure over time, a curve per contact, against the advertised range.
void DrawPressurePanel(cairo_t* cr, const box& room, const report::tablet_health& health,
                       const report::tablet_series& series);
// Tilt over time against the advertised range; only for a tablet with tilt.
bool HasTilt(const report::tablet_health& health);
void DrawTiltPanel(cairo_t* cr, const box& room, const report::tablet_health& health,
                   const report::tablet_series& series);
// The report intervals hovering and touching, with the rate and jitter.
void DrawIntervalPanel(cairo_t* cr, const box& room, const report::tablet_health& health);
// The summary's text, as --summary writes it, its long lines wrapped, as
// much as the room holds.
void DrawSummaryText(cairo_t* cr, const box& room, const report::tablet_health& health);

}  // namespace picture
