// Ink units (0.01 mm) and the metrics of packet properties, from the
// kernel's description of an axis. Everything that turns device units
// into ink units or physical units goes through here.
#pragma once

#include <linux/input.h>

#include "tabletpc/linux/contract.h"

namespace tabletpc {

// Ink units per millimetre.
constexpr double k_ink_units_per_mm = 100.0;

// The distance of `value` from the axis minimum in ink units; without a
// resolution (r <= 0) the device units themselves. Clamped to LONG.
LONG to_ink_units(std::int32_t value, const input_absinfo& axis);

// Device units per ink unit: r/100, or 1 without a resolution.
float device_units_per_ink_unit(const input_absinfo& axis);

// An axis of length: Centimeters with r*10 units per cm, or Default with
// resolution 0 when r is unknown. Minimum and maximum are the axis' own.
PROPERTY_METRICS centimetre_metrics(const input_absinfo& axis);

// An axis of angle: the kernel gives units per radian, so Degrees with
// r*pi/180 units per degree, or Default with resolution 0.
PROPERTY_METRICS degree_metrics(const input_absinfo& axis);

// An axis without physical unit that keeps its own resolution (pressure):
// Default with r, or with 0 when r is unknown.
PROPERTY_METRICS own_resolution_metrics(const input_absinfo& axis);

// An axis without physical unit: the axis' range, Default, `resolution`.
PROPERTY_METRICS plain_metrics(const input_absinfo& axis, float resolution);

}  // namespace tabletpc
