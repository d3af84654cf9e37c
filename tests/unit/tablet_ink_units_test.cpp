#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tablet_evdev_builder.h"
#include "tabletpc/linux/ink_units.h"

using namespace tablet_test;
using namespace tabletpc;

namespace {

constexpr std::int32_t k_int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t k_int_min = std::numeric_limits<std::int32_t>::min();
constexpr double k_pi = 3.14159265358979323846;

}  // namespace

TEST(InkUnits, DeviceValuesToHundredthsOfAMillimetre)
{
    struct {
        std::int32_t value, minimum, resolution;
        LONG ink;
    } cases[] = {
        {44704, 0, 200, 22352},           // Intuos5 width
        {27940, 0, 200, 13970},           // Intuos5 height
        {40000, 0, 157, 25478},           // 25477.7 rounds up
        {25000, 0, 157, 15924},           // 15923.57 rounds up
        {1, 0, 200, 1},                   // half a unit rounds away from zero
        {-1, 0, 200, -1},
        {0, -64, 57, 112},                // negative minimum: distance from it
        {63, -64, 57, 223},
        {32767, 0, 0, 32767},             // no resolution: device units
        {899, -900, 0, 1799},
        {-10, 0, 10, -100},               // below the minimum
        {10, 0, -5, 10},                  // a negative resolution counts as none
        {k_int_max, k_int_min, 0, k_int_max},  // too far for LONG: clamped
        {k_int_min, k_int_max, 0, k_int_min},
        {k_int_max, 0, 1, k_int_max},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_ink_units(c.value, absinfo(c.minimum, 0, c.resolution)), c.ink)
            << c.value << " min " << c.minimum << " res " << c.resolution;
    }
}

TEST(InkUnits, DeviceUnitsPerInkUnit)
{
    EXPECT_FLOAT_EQ(device_units_per_ink_unit(absinfo(0, 100, 200)), 2.0f);
    EXPECT_FLOAT_EQ(device_units_per_ink_unit(absinfo(0, 100, 157)), 1.57f);
    EXPECT_FLOAT_EQ(device_units_per_ink_unit(absinfo(0, 100, 0)), 1.0f);
}

TEST(PropertyMetrics, CentimetresAndDegrees)
{
    struct {
        const char* what;
        PROPERTY_METRICS metrics;
        LONG minimum, maximum;
        PROPERTY_UNITS units;
        float resolution;
    } cases[] = {
        {"cm with r", centimetre_metrics(absinfo(0, 44704, 200)), 0, 44704, PROPERTY_UNITS_CENTIMETERS, 2000.0f},
        {"cm keeps a negative minimum", centimetre_metrics(absinfo(-50, 50, 10)), -50, 50, PROPERTY_UNITS_CENTIMETERS,
         100.0f},
        {"cm without r", centimetre_metrics(absinfo(0, 63, 0)), 0, 63, PROPERTY_UNITS_DEFAULT, 0.0f},
        {"deg from units per radian", degree_metrics(absinfo(-64, 63, 57)), -64, 63, PROPERTY_UNITS_DEGREES,
         static_cast<float>(57 * k_pi / 180)},
        {"deg of a twist axis", degree_metrics(absinfo(-900, 899, 287)), -900, 899, PROPERTY_UNITS_DEGREES,
         static_cast<float>(287 * k_pi / 180)},
        {"deg without r", degree_metrics(absinfo(0, 127, 0)), 0, 127, PROPERTY_UNITS_DEFAULT, 0.0f},
        {"plain keeps the range", plain_metrics(absinfo(3, 7, 99), 5.0f), 3, 7, PROPERTY_UNITS_DEFAULT, 5.0f},
        {"own r", own_resolution_metrics(absinfo(0, 2047, 3)), 0, 2047, PROPERTY_UNITS_DEFAULT, 3.0f},
        // A negative resolution counts as none on every axis.
        {"own r negative", own_resolution_metrics(absinfo(0, 2047, -3)), 0, 2047, PROPERTY_UNITS_DEFAULT, 0.0f},
        {"cm with r negative", centimetre_metrics(absinfo(0, 63, -3)), 0, 63, PROPERTY_UNITS_DEFAULT, 0.0f},
        {"deg with r negative", degree_metrics(absinfo(0, 63, -3)), 0, 63, PROPERTY_UNITS_DEFAULT, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.metrics.nLogicalMin, c.minimum) << c.what;
        EXPECT_EQ(c.metrics.nLogicalMax, c.maximum) << c.what;
        EXPECT_EQ(c.metrics.Units, c.units) << c.what;
        EXPECT_FLOAT_EQ(c.metrics.fResolution, c.resolution) << c.what;
    }
    // The resolution as the report prints it.
    EXPECT_NEAR(degree_metrics(absinfo(-64, 63, 57)).fResolution, 0.994838f, 1e-6f);
}
