// The evdev nodes udev knows, in event-number order.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tabletpc {

struct event_node {
    std::string devnode;
    int event_number;
};

// Input devices named eventN that have a device node. When udev cannot
// list them, one line on `diagnostics` says so and the list is empty.
std::vector<event_node> list_event_nodes(std::ostream& diagnostics);

// N for a device named "eventN", or -1.
int event_number_of(const char* sysname);

}  // namespace tabletpc
