// What the in-process benchmarks share: the session's published layout,
// evdev events to feed, and the resident set to show it stays flat.
#pragma once

#include <linux/input.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "doubles/packet_layout.h"
#include "tabletpc/linux/packet_layout.h"

// The session's layout, as RunStylusSession publishes it, at
// `units_per_ink` device units per ink unit on each axis.
inline void publish(const std::vector<tabletpc::supported_property>& layout, float units_per_ink)
{
    std::vector<PACKET_PROPERTY> properties;
    for (const tabletpc::supported_property& p : layout)
        properties.push_back(PACKET_PROPERTY{p.guid, p.metrics});
    publish_layout(properties, units_per_ink, units_per_ink);
}

inline long resident_kb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

inline input_event event(unsigned short type, unsigned short code, int value)
{
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}
