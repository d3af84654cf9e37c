// One tablet's sheet: the title over the strokes on the active area at
// the left, and pressure, the report intervals and tilt over time at the
// right.
#pragma once

#include <cairo.h>

#include <string>

#include "report/tablet_findings.h"
#include "report/tablet_health.h"
#include "report/tablet_series.h"

namespace picture {

inline constexpr int k_sheet_width = 1280;
inline constexpr int k_sheet_height = 800;

struct sheet_title {
    std::string heading;  // the tablet: name, index, node
    std::string details;  // the session: when, how long, what came; inkprobe's version
};

// Onto a surface of k_sheet_width by k_sheet_height, white first.
void DrawSheet(cairo_t* cr, const sheet_title& title, const report::tablet_health& health,
               const report::tablet_series& series, const std::vector<report::finding>& findings = {});

}  // namespace picture
