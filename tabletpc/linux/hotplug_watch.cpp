#include "tabletpc/linux/hotplug_watch.h"

#include <libudev.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace tabletpc {

const char* monitor_source(bool udev_daemon_runs) { return udev_daemon_runs ? "udev" : "kernel"; }

bool udev_daemon_runs() { return ::access("/run/udev/control", F_OK) == 0; }

hotplug_watch::hotplug_watch()
{
    m_udev = udev_new();
    if (m_udev == nullptr) {
        m_problem = "udev is not available";
        return;
    }
    m_monitor = udev_monitor_new_from_netlink(m_udev, monitor_source(udev_daemon_runs()));
    if (m_monitor == nullptr) {
        m_problem = std::strerror(errno != 0 ? errno : ENOMEM);
        return;
    }
    int result = udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "input", nullptr);
    if (result >= 0)
        result = udev_monitor_enable_receiving(m_monitor);
    if (result < 0) {
        m_problem = std::strerror(-result);
        return;
    }
    m_fd = udev_monitor_get_fd(m_monitor);
}

hotplug_watch::~hotplug_watch()
{
    if (m_monitor != nullptr)
        udev_monitor_unref(m_monitor);
    if (m_udev != nullptr)
        udev_unref(m_udev);
}

std::vector<hotplug_watch::change> hotplug_watch::take(bool& missed)
{
    std::vector<change> changes;
    missed = false;
    if (m_fd < 0)
        return changes;
    for (;;) {
        errno = 0;
        udev_device* device = udev_monitor_receive_device(m_monitor);
        if (device == nullptr) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK)
                break;
            // The kernel dropped uevents that came faster than they were
            // read; what follows is still good.
            if (error == ENOBUFS || error == EINTR) {
                missed = missed || error == ENOBUFS;
                continue;
            }
            // Anything else would come back at every look: stop watching.
            m_problem = std::strerror(error != 0 ? error : EIO);
            m_fd = -1;
            break;
        }
        const char* action = udev_device_get_action(device);
        const bool added = action != nullptr && std::strcmp(action, "add") == 0;
        const bool removed = action != nullptr && std::strcmp(action, "remove") == 0;
        if (added || removed) {
            if (std::optional<event_node> node = event_node_of(device))
                changes.push_back({added ? change_kind::added : change_kind::removed, std::move(*node)});
        }
        udev_device_unref(device);
    }
    return changes;
}

}  // namespace tabletpc
