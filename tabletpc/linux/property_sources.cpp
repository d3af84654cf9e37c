#include "tabletpc/linux/property_sources.h"

#include <libevdev/libevdev.h>

#include <limits>

#include "tabletpc/linux/ink_units.h"

namespace tabletpc {

namespace {

enum class metric_rule {
    centimetres,   // cm(r)
    degrees,       // deg(r)
    pressure,      // Default with the axis' own resolution, 0 when negative
    plain,         // Default, resolution 0
    packet_status, // made by the layer: status bits 0 to 15
    timer_tick,    // made by the layer: milliseconds
    serial,        // the full 32-bit range
};

// A kind of 0 to 2, or -1 for every kind.
constexpr int k_any_kind = -1;

struct property_source {
    packet_property property;
    unsigned int type;  // EV_SYN for properties the layer makes
    unsigned int code;
    int only_kind;
    metric_rule rule;
};

// In catalogue order. Properties not listed are never supported.
constexpr property_source k_sources[] = {
    {packet_property::x, EV_ABS, ABS_X, k_any_kind, metric_rule::centimetres},
    {packet_property::y, EV_ABS, ABS_Y, k_any_kind, metric_rule::centimetres},
    {packet_property::z, EV_ABS, ABS_DISTANCE, k_any_kind, metric_rule::centimetres},
    {packet_property::packet_status, EV_SYN, 0, k_any_kind, metric_rule::packet_status},
    {packet_property::timer_tick, EV_SYN, 0, k_any_kind, metric_rule::timer_tick},
    {packet_property::serial_number, EV_MSC, MSC_SERIAL, k_any_kind, metric_rule::serial},
    {packet_property::normal_pressure, EV_ABS, ABS_PRESSURE, k_any_kind, metric_rule::pressure},
    {packet_property::tangent_pressure, EV_ABS, ABS_WHEEL, TDK_Pen, metric_rule::plain},
    {packet_property::x_tilt_orientation, EV_ABS, ABS_TILT_X, k_any_kind, metric_rule::degrees},
    {packet_property::y_tilt_orientation, EV_ABS, ABS_TILT_Y, k_any_kind, metric_rule::degrees},
    {packet_property::twist_orientation, EV_ABS, ABS_Z, TDK_Pen, metric_rule::degrees},
    {packet_property::width, EV_ABS, ABS_MT_TOUCH_MAJOR, TDK_Touch, metric_rule::centimetres},
    {packet_property::height, EV_ABS, ABS_MT_TOUCH_MINOR, TDK_Touch, metric_rule::centimetres},
    {packet_property::device_contact_id, EV_ABS, ABS_MT_TRACKING_ID, TDK_Touch, metric_rule::plain},
};

PROPERTY_METRICS metrics_of(const property_source& source, const libevdev* evdev)
{
    switch (source.rule) {
    case metric_rule::packet_status:
        return {0, 15, PROPERTY_UNITS_DEFAULT, 0.0f};
    case metric_rule::timer_tick:
        return {0, std::numeric_limits<LONG>::max(), PROPERTY_UNITS_SECONDS, 1000.0f};
    case metric_rule::serial:
        return {std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max(), PROPERTY_UNITS_DEFAULT, 0.0f};
    default:
        break;
    }
    const input_absinfo& axis = *libevdev_get_abs_info(evdev, source.code);
    switch (source.rule) {
    case metric_rule::centimetres:
        return centimetre_metrics(axis);
    case metric_rule::degrees:
        return degree_metrics(axis);
    case metric_rule::pressure:
        return own_resolution_metrics(axis);
    default:
        return plain_metrics(axis, 0.0f);
    }
}

}  // namespace

std::vector<supported_property> supported_properties(const libevdev* evdev, TabletDeviceKind kind)
{
    std::vector<supported_property> result;
    for (const property_source& source : k_sources) {
        if (source.only_kind != k_any_kind && source.only_kind != kind)
            continue;
        if (source.type != EV_SYN && !libevdev_has_event_code(evdev, source.type, source.code))
            continue;
        result.push_back(
            {source.property, guid_of(source.property), source.type, source.code, metrics_of(source, evdev)});
    }
    return result;
}

}  // namespace tabletpc
