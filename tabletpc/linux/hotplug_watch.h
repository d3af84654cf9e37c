// Input devices coming and going while the stylus reads: libudev's monitor
// of the input subsystem, on the stylus thread.
#pragma once

#include <string>
#include <vector>

#include "tabletpc/linux/event_nodes.h"

struct udev;
struct udev_monitor;

namespace tabletpc {

// Where the monitor listens: udev's events where a udev daemon runs (they
// come once it has made the node and set its access and properties),
// otherwise the kernel's, which are all there is then (a container, an
// initramfs, a test machine). The daemon runs when its control socket
// /run/udev/control exists, the test libudev itself makes.
const char* monitor_source(bool udev_daemon_runs);
bool udev_daemon_runs();

class hotplug_watch {
public:
    enum class change_kind { added, removed };
    struct change {
        change_kind kind;
        event_node node;
    };

    // Starts watching; where it cannot, or once take() met a failure that
    // would come back at every look, fd() is -1 and problem() says why.
    hotplug_watch();
    hotplug_watch(const hotplug_watch&) = delete;
    hotplug_watch& operator=(const hotplug_watch&) = delete;
    ~hotplug_watch();

    int fd() const { return m_fd; }
    const std::string& problem() const { return m_problem; }

    // The event nodes that came or went since the last call, in order;
    // without waiting. `missed` is set when the kernel dropped uevents
    // because they came faster than they were read.
    std::vector<change> take(bool& missed);

private:
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    int m_fd = -1;
    std::string m_problem;
};

}  // namespace tabletpc
