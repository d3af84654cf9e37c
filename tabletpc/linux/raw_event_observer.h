// Who sees every event the stylus thread reads, besides the plugins: the
// recorder of a session. One observer for the process, installed before
// the stylus is enabled and kept until it is disabled.
#pragma once

#include <linux/input.h>

#include <string>
#include <vector>

#include "tabletpc/linux/contract.h"

struct libevdev;

namespace tabletpc {

class raw_event_observer {
public:
    struct node {
        TABLET_CONTEXT_ID context;
        std::string devnode;
        const libevdev* evdev;  // the node's description and state, as opened; valid during the call only
    };

    // The nodes the stylus has opened, before it reads any; on the enabling
    // thread. `all_tablets`: every tablet is read, not one chosen tablet.
    virtual void started(const std::vector<node>& nodes, bool all_tablets) = 0;
    // An event of nodes[index] as read, on the stylus thread.
    virtual void event(std::size_t index, const input_event& event) = 0;
    // A node the stylus opened for a tablet plugged in during the session,
    // nodes[index] from now on, on the stylus thread. (A tablet that comes
    // back keeps the index it had.) An observer that does not take it
    // leaves its events out and says so once.
    virtual void added(std::size_t index, const node& added);
    // The stylus has stopped reading; on the stylus thread, last.
    virtual void stopped() = 0;

protected:
    ~raw_event_observer() = default;
};

// Installs the observer for the stylus enablings that follow; null removes it.
void set_raw_event_observer(raw_event_observer* observer);
raw_event_observer* current_raw_event_observer();

}  // namespace tabletpc
