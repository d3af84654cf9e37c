// The evdev nodes udev knows, in event-number order.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct udev_device;

namespace tabletpc {

// What udev tells of a device beside its node.
struct udev_facts {
    std::string driver;  // the kernel driver of the nearest parent that has one, or empty
    std::vector<std::pair<std::string, std::string>> input_properties;  // ID_INPUT*, by name
};

struct event_node {
    std::string devnode;
    int event_number;
    std::string name;              // the device's name as the kernel gives it, when udev knows it
    bool could_be_tablet = true;   // see could_be_tablet()
    udev_facts udev;
};

// Whether a node whose udev input properties are `properties` (the
// ID_INPUT_* set to 1) could be a tablet, without opening it: udev marks it
// a tablet (not a tablet's pad) or a touch screen, or marks it as nothing
// in particular. udev calls an absolute pointer a mouse.
bool could_be_tablet(const std::vector<std::string>& properties);

// Input devices named eventN that have a device node, with what udev
// tells of them (readable without access to the node). When udev cannot
// list them, one line on `diagnostics` says so and there is no list.
std::optional<std::vector<event_node>> list_event_nodes(std::ostream& diagnostics);

// N for a device named "eventN", or -1.
int event_number_of(const char* sysname);

// The node of one of udev's devices, as list_event_nodes() tells it;
// nothing for a device that is no event node.
std::optional<event_node> event_node_of(udev_device* device);

}  // namespace tabletpc
