// Finds the tablets among the input devices: every event node is opened,
// described and closed again.
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <utility>

#include "tabletpc/linux/classification.h"
#include "tabletpc/linux/display_text.h"
#include "tabletpc/linux/evdev_device.h"
#include "tabletpc/linux/event_nodes.h"
#include "tabletpc/linux/tablet_device.h"

namespace tabletpc {

namespace {

void report(std::ostream& diagnostics, const char* what, const std::string& subject, const std::string& reason,
            int error)
{
    diagnostics << "inkprobe: cannot " << what << " " << subject << ": " << reason;
    if (error == EACCES || error == EPERM)
        diagnostics << " (is the user in the 'input' group?)";
    diagnostics << std::endl;
}

// The node, and the device's name when known.
std::string node_and_name(const std::string& devnode, const std::string& name)
{
    std::string text = display_text_utf8(devnode);
    if (!name.empty())
        text += " (" + display_text_utf8(name) + ")";
    return text;
}

std::optional<tablet_device> describe_open_node(int fd, const std::string& devnode, int event_number,
                                                const udev_facts& udev, std::ostream& diagnostics)
{
    std::optional<tablet_device> device;
    {
        const evdev_device evdev(fd, devnode, diagnostics);
        if (evdev.get() == nullptr) {
            report(diagnostics, "read", display_text_utf8(devnode), evdev.reason(), evdev.error());
        } else {
            device = describe_device(evdev.get(), devnode, event_number, udev);
            if (!device) {
                const char* name = libevdev_get_name(evdev.get());
                diagnostics << "inkprobe: " << node_and_name(devnode, name != nullptr ? name : "") << ": "
                            << what_it_is_instead(evdev.get(), udev) << ": not a tablet" << std::endl;
            }
        }
    }
    ::close(fd);
    return device;
}

}  // namespace

int open_event_node(const char* path) { return ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

std::optional<tablet_device> describe_node(const std::string& devnode, int event_number, std::ostream& diagnostics,
                                           node_opener open_node)
{
    const int fd = open_node(devnode.c_str());
    if (fd < 0) {
        const int error = errno;
        report(diagnostics, "open", display_text_utf8(devnode), std::strerror(error), error);
        return std::nullopt;
    }
    return describe_open_node(fd, devnode, event_number, {}, diagnostics);
}

std::optional<tablet_device> describe_added_node(const event_node& node, std::ostream& diagnostics,
                                                 node_opener open_node)
{
    const int fd = open_node(node.devnode.c_str());
    if (fd < 0) {
        const int error = errno;
        report(diagnostics, "open", node_and_name(node.devnode, node.name), std::strerror(error), error);
        return std::nullopt;
    }
    return describe_open_node(fd, node.devnode, node.event_number, node.udev, diagnostics);
}

std::vector<tablet_device> describe_nodes(const std::vector<event_node>& nodes, std::ostream& diagnostics,
                                          node_opener open_node)
{
    std::vector<tablet_device> tablets;
    // Nodes that cannot be opened and could not be tablets anyway, counted
    // per reason, in the order the reasons came.
    std::vector<std::pair<int, int>> others;
    // Nodes that could be tablets, and those of them the user may not open.
    std::size_t possible = 0, denied = 0;
    for (const event_node& node : nodes) {
        const int fd = open_node(node.devnode.c_str());
        possible += node.could_be_tablet ? 1 : 0;
        if (fd < 0) {
            const int error = errno;
            if (node.could_be_tablet) {
                denied += error == EACCES || error == EPERM ? 1 : 0;
                report(diagnostics, "open", node_and_name(node.devnode, node.name), std::strerror(error), error);
                continue;
            }
            auto counted = others.begin();
            while (counted != others.end() && counted->first != error)
                ++counted;
            if (counted == others.end())
                others.emplace_back(error, 1);
            else
                ++counted->second;
            continue;
        }
        std::optional<tablet_device> device =
            describe_open_node(fd, node.devnode, node.event_number, node.udev, diagnostics);
        if (device)
            tablets.push_back(std::move(*device));
    }
    for (const auto& [error, count] : others) {
        const std::string subject = count == 1 ? "1 input device that udev says is not a tablet"
                                               : std::to_string(count) + " input devices that udev says are not tablets";
        report(diagnostics, "open", subject, std::strerror(error), error);
    }
    if (possible > 0 && denied == possible)
        diagnostics << "inkprobe: this user may read none of the input devices that could be tablets, so no tablet "
                       "is listed until it may: add the user to the 'input' group (sudo usermod -aG input \"$USER\", "
                       "then log out and in), or give the seat's user access with a udev rule (TAG+=\"uaccess\")"
                    << std::endl;
    if (tablets.empty()) {
        if (nodes.empty())
            diagnostics << "inkprobe: no tablets found: udev lists no input devices" << std::endl;
        else
            diagnostics << "inkprobe: no tablets found among " << nodes.size()
                        << (nodes.size() == 1 ? " input device" : " input devices") << std::endl;
    }
    return tablets;
}

std::vector<tablet_device> discover_tablets(std::ostream& diagnostics, node_opener open_node)
{
    const std::optional<std::vector<event_node>> nodes = list_event_nodes(diagnostics);
    // When udev cannot list them, its line has said why there are none.
    return nodes ? describe_nodes(*nodes, diagnostics, open_node) : std::vector<tablet_device>{};
}

}  // namespace tabletpc
