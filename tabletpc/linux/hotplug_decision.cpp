#include "tabletpc/linux/hotplug_decision.h"

#include <algorithm>

#include "tabletpc/linux/display_text.h"

namespace tabletpc {

namespace {

const char* kind_words(TabletDeviceKind kind)
{
    switch (kind) {
    case TDK_Pen:
        return "a pen tablet";
    case TDK_Touch:
        return "a touch screen";
    default:
        return "an absolute pointer";
    }
}

std::string node_and_name(const tablet_device& device)
{
    return display_text_utf8(device.devnode) + " (" + display_text_utf8(device.name) + ")";
}

// The first of `tablets` that `added` is, gone from the session; or none.
const session_entry* gone_one(const std::vector<session_entry>& tablets, const tablet_device& added)
{
    for (const session_entry& entry : tablets) {
        if (!entry.present && same_tablet(entry.device, added))
            return &entry;
    }
    return nullptr;
}

}  // namespace

bool same_tablet(const tablet_device& a, const tablet_device& b)
{
    return a.name == b.name && a.id.bustype == b.id.bustype && a.id.vendor == b.id.vendor &&
           a.id.product == b.id.product && a.id.version == b.id.version && a.phys == b.phys && a.uniq == b.uniq;
}

added_decision decide_added(const hotplug_session& session, const tablet_device& added)
{
    added_decision decision;
    for (const session_entry& entry : session.tablets) {
        if (entry.present && entry.device.devnode == added.devnode) {
            decision.reason = "its node is read already";
            return decision;
        }
    }
    if (const session_entry* back = gone_one(session.tablets, added)) {
        decision.action = added_action::read_again;
        decision.entry = static_cast<std::size_t>(back - session.tablets.data());
        decision.index = back->index;
        decision.context = back->context;
        return decision;
    }
    if (!session.all_tablets) {
        for (const tablet_device& named : session.named) {
            if (same_tablet(named, added)) {
                decision.reason = "named already";
                return decision;
            }
        }
        decision.action = added_action::name_it;
        return decision;
    }
    if (added.kind == TDK_Mouse && !session.use_mouse) {
        decision.reason = "absolute pointers are left out";
        return decision;
    }
    // Context ids are the event number plus one where no tablet of the
    // session holds that one; a tablet keeps its own when it comes back.
    LONG last_index = -1;
    TABLET_CONTEXT_ID last_context = 0;
    bool taken = false;
    const auto wanted = static_cast<TABLET_CONTEXT_ID>(added.event_number + 1);
    for (const session_entry& entry : session.tablets) {
        last_index = std::max(last_index, entry.index);
        last_context = std::max(last_context, entry.context);
        taken = taken || entry.context == wanted;
    }
    decision.action = added_action::read_new;
    decision.index = last_index + 1;
    decision.context = taken || wanted == 0 ? last_context + 1 : wanted;
    return decision;
}

std::string not_traced_line(const tablet_device& added, const tablet_device& chosen)
{
    return "inkprobe: " + node_and_name(added) + ", " + kind_words(added.kind) +
           " plugged in during the session, is not traced: this session traces " + node_and_name(chosen) +
           " only; start inkprobe without choosing a tablet to trace every tablet";
}

}  // namespace tabletpc
