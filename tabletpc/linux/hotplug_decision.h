// What the stylus does with a tablet plugged in while it reads: read it
// again (a tablet of the session coming back), read it as a new one, name
// it and leave it, or leave it without a word. Pure: the stylus' session
// and the new tablet's description in, a decision out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tabletpc/linux/tablet_device.h"

namespace tabletpc {

// Whether two descriptions are of one tablet, across its comings and
// goings: the same name, ids (bus, vendor, product, version), physical path
// and unique id. The node may differ: the kernel gives a device plugged in
// again a new one.
bool same_tablet(const tablet_device& a, const tablet_device& b);

// A tablet of the session: read since enabling, or read and gone.
struct session_entry {
    LONG index;                 // its place in the stylus' numbering (TabletRemoved's)
    TABLET_CONTEXT_ID context;  // kept across its comings and goings
    tablet_device device;       // as last described
    bool present;               // read now
};

struct hotplug_session {
    bool all_tablets = true;
    bool use_mouse = false;  // all tablets: absolute pointers too
    // All tablets: every tablet of the session. Single tablet: the chosen one.
    std::vector<session_entry> tablets;
    // Single tablet: the other tablets already named as not traced.
    std::vector<tablet_device> named;
};

enum class added_action {
    read_again,  // a tablet of the session is back: `entry` is it
    read_new,    // a new tablet of the session, at `index` with `context`
    name_it,     // single tablet: another tablet, named once and not traced
    leave_it,    // nothing to do, and nothing to say (see `reason`)
};

struct added_decision {
    added_action action = added_action::leave_it;
    std::size_t entry = 0;
    LONG index = -1;
    TABLET_CONTEXT_ID context = 0;
    const char* reason = "";  // leave_it: why, for the tests and the curious
};

added_decision decide_added(const hotplug_session& session, const tablet_device& added);

// The line naming a tablet that single-tablet mode does not trace.
std::string not_traced_line(const tablet_device& added, const tablet_device& chosen);

}  // namespace tabletpc
