#include "tabletpc/linux/ink_units.h"

#include <cmath>
#include <limits>

namespace tabletpc {

namespace {

constexpr double k_pi = 3.14159265358979323846;

// A negative resolution is as meaningless as none, on every axis.
bool has_resolution(const input_absinfo& axis) { return axis.resolution > 0; }

LONG clamp_to_long(double value)
{
    if (value >= static_cast<double>(std::numeric_limits<LONG>::max()))
        return std::numeric_limits<LONG>::max();
    if (value <= static_cast<double>(std::numeric_limits<LONG>::min()))
        return std::numeric_limits<LONG>::min();
    return static_cast<LONG>(std::llround(value));
}

}  // namespace

LONG to_ink_units(std::int32_t value, const input_absinfo& axis)
{
    // In double, so neither the difference nor the product overflows.
    const double offset = static_cast<double>(value) - static_cast<double>(axis.minimum);
    if (!has_resolution(axis))
        return clamp_to_long(offset);
    return clamp_to_long(offset * k_ink_units_per_mm / axis.resolution);
}

float device_units_per_ink_unit(const input_absinfo& axis)
{
    if (!has_resolution(axis))
        return 1.0f;
    return static_cast<float>(axis.resolution / k_ink_units_per_mm);
}

PROPERTY_METRICS centimetre_metrics(const input_absinfo& axis)
{
    if (!has_resolution(axis))
        return plain_metrics(axis, 0.0f);
    return {axis.minimum, axis.maximum, PROPERTY_UNITS_CENTIMETERS, static_cast<float>(axis.resolution * 10.0)};
}

PROPERTY_METRICS degree_metrics(const input_absinfo& axis)
{
    if (!has_resolution(axis))
        return plain_metrics(axis, 0.0f);
    return {axis.minimum, axis.maximum, PROPERTY_UNITS_DEGREES, static_cast<float>(axis.resolution * k_pi / 180.0)};
}

PROPERTY_METRICS own_resolution_metrics(const input_absinfo& axis)
{
    return plain_metrics(axis, has_resolution(axis) ? static_cast<float>(axis.resolution) : 0.0f);
}

PROPERTY_METRICS plain_metrics(const input_absinfo& axis, float resolution)
{
    return {axis.minimum, axis.maximum, PROPERTY_UNITS_DEFAULT, resolution};
}

}  // namespace tabletpc
