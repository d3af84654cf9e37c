// The platform's published packet property identifiers, by catalogue
// index, and the GUID text form the automation interfaces take them in.
#pragma once

#include <cstddef>
#include <optional>

#include "tabletpc/linux/contract.h"

namespace tabletpc {

// Catalogue order: the order in which the platform publishes them.
enum class packet_property : int {
    x = 0,
    y = 1,
    z = 2,
    packet_status = 3,
    timer_tick = 4,
    serial_number = 5,
    normal_pressure = 6,
    tangent_pressure = 7,
    button_pressure = 8,
    x_tilt_orientation = 9,
    y_tilt_orientation = 10,
    azimuth_orientation = 11,
    altitude_orientation = 12,
    twist_orientation = 13,
    pitch_rotation = 14,
    roll_rotation = 15,
    yaw_rotation = 16,
    width = 17,
    height = 18,
    finger_contact_confidence = 19,
    device_contact_id = 20,
};

constexpr std::size_t k_packet_property_count = 21;

const GUID& guid_of(packet_property property);

// The property a GUID names, if it is one of the published ones.
std::optional<packet_property> property_of(const GUID& guid);

// Reads the braced registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}",
// hex digits in either case. Null or anything else gives nothing.
std::optional<GUID> parse_guid_text(const wchar_t* text);

}  // namespace tabletpc
