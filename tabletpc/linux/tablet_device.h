// What the Linux binding knows about one tablet: the evdev node behind it,
// its kind and capabilities, its axes and the packet properties it
// supports with where each one's values come from. The tablet objects
// answer from it, and the real-time stylus reads the node with it.
#pragma once

#include <linux/input.h>

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tabletpc/linux/contract.h"
#include "tabletpc/linux/event_nodes.h"
#include "tabletpc/linux/packet_properties.h"

struct libevdev;

namespace tabletpc {

// One absolute axis as the kernel describes it.
struct device_axis {
    unsigned int code;  // ABS_*
    input_absinfo info;
};

// A packet property the tablet supports.
struct supported_property {
    packet_property property;
    GUID guid;
    // EV_ABS or EV_MSC and the code whose values it carries; EV_SYN for
    // the values the stylus layer makes itself (packet status, timer tick).
    unsigned int source_type;
    unsigned int source_code;
    PROPERTY_METRICS metrics;
};

struct tablet_device {
    std::string devnode;   // e.g. "/dev/input/event3"
    int event_number = -1;
    std::string name;      // the kernel's bytes; see display_text() before showing it
    input_id id{};         // bus, vendor, product, version
    std::string phys;      // the kernel's physical path and unique id, empty where it gives none
    std::string uniq;
    udev_facts udev;       // empty where udev was not asked
    TabletDeviceKind kind = TDK_Mouse;
    std::uint32_t capabilities = 0;       // TabletHardwareCapabilities bits
    RECT maximum_input_rectangle{};       // ink units
    bool multi_touch = false;
    ULONG maximum_cursors = 1;
    std::vector<device_axis> axes;        // every absolute axis, ascending code
    std::vector<unsigned int> keys;       // every key and button code, ascending
    std::vector<supported_property> properties;  // catalogue order

    const device_axis* axis(unsigned int code) const;
    const supported_property* property(packet_property which) const;
    bool has_key(unsigned int code) const;
};

// Describes the device behind `evdev`; nothing when it is not a tablet.
// Reads only the description, so a libevdev built by hand works as well.
// `udev`: what udev tells of the node, which the classification heeds.
std::optional<tablet_device> describe_device(const libevdev* evdev, std::string devnode, int event_number,
                                            const udev_facts& udev = {});

// Opens an event node for reading: a file descriptor, or -1 with errno set.
using node_opener = int (*)(const char* path);
int open_event_node(const char* path);

// Opens, describes and closes one node. A node that cannot be opened or
// read, or that is no tablet, gets one line on `diagnostics` naming it and
// why, and nothing.
std::optional<tablet_device> describe_node(const std::string& devnode, int event_number, std::ostream& diagnostics,
                                           node_opener open_node = open_event_node);

// Describes a node that appeared after discovery, accounting for it as
// describe_nodes() does, except that one that cannot be opened always gets
// a line naming it: it is the only one.
std::optional<tablet_device> describe_added_node(const event_node& node, std::ostream& diagnostics,
                                                 node_opener open_node = open_event_node);

// The tablets among `nodes`, in their order. Every other node is accounted
// for on `diagnostics`: one that cannot be opened gets a line naming it
// when it could be a tablet, and the others that cannot be opened share one
// line per reason; one that cannot be read, or that is no tablet, gets a
// line naming it and why. With no tablet at all, a last line says so.
std::vector<tablet_device> describe_nodes(const std::vector<event_node>& nodes, std::ostream& diagnostics,
                                          node_opener open_node = open_event_node);

// Every tablet among the input devices, in event-number order, with every
// other device accounted for as describe_nodes() does.
std::vector<tablet_device> discover_tablets(std::ostream& diagnostics, node_opener open_node = open_event_node);

// The description behind one of this binding's tablet objects; null for
// any other object. Valid while the caller holds the tablet.
const tablet_device* device_of(IInkTablet* tablet);

}  // namespace tabletpc
