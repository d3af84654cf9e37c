// Who a tablet is, as the system knows it, where the tablet tells it
// (ITabletIdentity: the Linux tablets): its own name, node, bus and ids,
// physical path, unique id, driver and udev's input properties.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tabletpc/tabletpc.h"

namespace report {

struct device_identity {
    std::string name;  // the device's own bytes
    std::string node;
    std::uint16_t bus = 0;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::uint16_t version = 0;
    std::optional<std::string> phys;
    std::optional<std::string> uniq;
    std::optional<std::string> driver;
    std::vector<std::pair<std::string, std::string>> udev;
};

// Nothing for a tablet that does not tell.
std::optional<device_identity> IdentityOf(IInkTablet* tablet);

}  // namespace report
