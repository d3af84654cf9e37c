#include "tabletpc/linux/raw_event_observer.h"

#include <atomic>
#include <iostream>

#include "tabletpc/linux/display_text.h"

namespace tabletpc {

namespace {

std::atomic<raw_event_observer*> g_observer{nullptr};

}  // namespace

void raw_event_observer::added(std::size_t, const node& added)
{
    std::cerr << "inkprobe: not recording " << display_text_utf8(added.devnode)
              << ": it was plugged in after the recording began" << std::endl;
}

void set_raw_event_observer(raw_event_observer* observer) { g_observer = observer; }

raw_event_observer* current_raw_event_observer() { return g_observer; }

}  // namespace tabletpc
