// Packet descriptions for tests, and a way to make one the session's layout.
#pragma once

#include <string>
#include <vector>

#include "doubles/capture_stdout.h"
#include "inventory/property_catalogue.h"
#include "stylus/session_state.h"

// A property of the desired description by its desired index.
inline PACKET_PROPERTY desired_property(int desired, LONG minimum, LONG maximum, PROPERTY_UNITS units, float resolution)
{
    return PACKET_PROPERTY{g_desc[desired], PROPERTY_METRICS{minimum, maximum, units, resolution}};
}

// The device contact id: in the catalogue, never desired.
inline PACKET_PROPERTY contact_id_property()
{
    return PACKET_PROPERTY{{0x02585B91, 0x049B, 0x4750, {0x96, 0x15, 0xDF, 0x89, 0x48, 0xAB, 0x3C, 0x9C}},
                           PROPERTY_METRICS{0, 255, PROPERTY_UNITS_DEFAULT, 0.0f}};
}

// X, Y (resolution 1000) and NORMAL_PRESSURE (0 to 1023).
inline std::vector<PACKET_PROPERTY> pen_layout()
{
    return {desired_property(0, 0, 31496, PROPERTY_UNITS_CENTIMETERS, 1000.0f),
            desired_property(1, 0, 19685, PROPERTY_UNITS_CENTIMETERS, 1000.0f),
            desired_property(6, 0, 1023, PROPERTY_UNITS_DEFAULT, 0.0f)};
}

// Sets the layout the way the session does (scale factors, g_props, maps)
// and returns the two listings.
inline std::string publish_layout(std::vector<PACKET_PROPERTY> properties, float scale_x = 1.0f,
                                  float scale_y = 1.0f)
{
    capture_stdout captured;
    g_inkToDeviceScaleX = scale_x;
    g_inkToDeviceScaleY = scale_y;
    g_props = std::move(properties);
    BuildPropertyMaps();
    return captured.text();
}
