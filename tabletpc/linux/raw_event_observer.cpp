#include "tabletpc/linux/raw_event_observer.h"

#include <atomic>

namespace tabletpc {

namespace {

std::atomic<raw_event_observer*> g_observer{nullptr};

}  // namespace

void set_raw_event_observer(raw_event_observer* observer) { g_observer = observer; }

raw_event_observer* current_raw_event_observer() { return g_observer; }

}  // namespace tabletpc
