// The panels of a tablet's sheet, each drawn into the room it is given
// (its caption, plot, ticks and axes' names inside it).
#pragma once

#include <cairo.h>

#include "picture/plot.h"
#include "report/tablet_findings.h"
#include "report/tablet_health.h"
#include "report/tablet_series.h"

namespace picture {

// The active area at its true aspect ratio, with the marks as the trace
// window draws them and the pen's path while hovering. Returns the lowest
// row it drew on.
// The findings' occurrences with a place (a ghost packet) are ringed in red.
int DrawAreaPanel(cairo_t* cr, const box& room, const report::tablet_health& health,
                   const report::tablet_series& series, const std::vector<report::finding>& findings = {});
// Pressure over time, a curve per contact, against the advertised range.
// Split frames are ticked in red on its time axis.
void DrawPressurePanel(cairo_t* cr, const box& room, const report::tablet_health& health,
                       const report::tablet_series& series, const std::vector<report::finding>& findings = {});
// Tilt over time against the advertised range; only for a tablet with tilt.
bool HasTilt(const report::tablet_health& health);
void DrawTiltPanel(cairo_t* cr, const box& room, const report::tablet_health& health,
                   const report::tablet_series& series);
// The report intervals hovering and touching, with the rate and jitter.
void DrawIntervalPanel(cairo_t* cr, const box& room, const report::tablet_health& health);
// The summary's text, as --summary writes it, its long lines wrapped, as
// much as the room holds.
// The findings' lines follow it.
void DrawSummaryText(cairo_t* cr, const box& room, const report::tablet_health& health,
                     const std::vector<report::finding>& findings = {});

}  // namespace picture
