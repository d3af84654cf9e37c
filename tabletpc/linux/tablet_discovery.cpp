// Finds the tablets among the input devices: every event node is opened,
// described and closed again.
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "tabletpc/linux/display_text.h"
#include "tabletpc/linux/event_nodes.h"
#include "tabletpc/linux/tablet_device.h"

namespace tabletpc {

namespace {

void report(std::ostream& diagnostics, const char* what, const std::string& devnode, int error)
{
    diagnostics << "inkprobe: cannot " << what << " " << display_text_utf8(devnode) << ": " << std::strerror(error);
    if (error == EACCES || error == EPERM)
        diagnostics << " (is the user in the 'input' group?)";
    diagnostics << std::endl;
}

}  // namespace

int open_event_node(const char* path) { return ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

std::optional<tablet_device> describe_node(const std::string& devnode, int event_number, std::ostream& diagnostics,
                                           node_opener open_node)
{
    const int fd = open_node(devnode.c_str());
    if (fd < 0) {
        report(diagnostics, "open", devnode, errno);
        return std::nullopt;
    }
    libevdev* evdev = nullptr;
    const int result = libevdev_new_from_fd(fd, &evdev);
    std::optional<tablet_device> device;
    if (result < 0)
        report(diagnostics, "read", devnode, -result);
    else
        device = describe_device(evdev, devnode, event_number);
    if (evdev != nullptr)
        libevdev_free(evdev);
    ::close(fd);
    return device;
}

std::vector<tablet_device> discover_tablets(std::ostream& diagnostics, node_opener open_node)
{
    std::vector<tablet_device> tablets;
    for (const event_node& node : list_event_nodes(diagnostics)) {
        std::optional<tablet_device> device = describe_node(node.devnode, node.event_number, diagnostics, open_node);
        if (device)
            tablets.push_back(std::move(*device));
    }
    return tablets;
}

}  // namespace tabletpc
