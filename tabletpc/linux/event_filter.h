// The filter of impossible events: what a node sends that the kernel
// would never give its readers is left out before the plugins see it.
#pragma once

#include <linux/input.h>

#include <iosfwd>
#include <string>
#include <vector>

struct libevdev;

namespace tabletpc {

class event_filter {
public:
    // `evdev` holds the node's description and its slots as the node was
    // opened; it outlives the filter. Lines name `devnode`.
    event_filter(const libevdev* evdev, std::string devnode);

    // Whether `event` goes on. Events of codes the device lacks are left
    // out, as the kernel leaves them out of a real node; so are a slot
    // beyond the device's and the events in it (said once on
    // `diagnostics`). A second tracking id in a slot goes on, said once.
    bool accept(const input_event& event, std::ostream& diagnostics);

private:
    const libevdev* m_evdev;
    std::string m_devnode;
    // The slots as the events accepted leave them: the current one (-1:
    // one beyond the device's), and each one's tracking id (none without slots).
    int m_slot = 0;
    std::vector<int> m_tracking_ids;
    bool m_told_slot_index = false;
    bool m_told_tracking_id = false;
};

}  // namespace tabletpc
