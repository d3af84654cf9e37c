// After the kernel dropped events (SYN_DROPPED): the events that bring a
// frame decoder from the state it was left in to the node's state as read
// again, so that the plugins hear of what changed meanwhile.
#pragma once

#include <linux/input.h>

#include <vector>

#include "tabletpc/linux/stylus_frames.h"

struct libevdev;

namespace tabletpc {

// `now` holds the node's state as just read; the events carry the time of
// `dropped` and end with a SYN_REPORT.
std::vector<input_event> resync_events(const frame_decoder& decoder, const libevdev* now, const tablet_device& device,
                                       const input_event& dropped);

// The events a kernel node queued before its state was read again are in
// that state: they are left out, the later ones go on. The kernel stamps
// a frame's events when it hands them to readers, after the frame has
// changed the state, so an event stamped before the read began is in it.
// Only events stamped shortly before it are taken for such: a stamp of
// another clock, or from long before, ends the skipping rather than
// swallowing the stream.
class stale_events {
public:
    // The state is read again from `before_us` (the node's clock) on.
    void begin(std::int64_t before_us);
    // Whether `event` is left out; the first one that is not ends it.
    bool skip(const input_event& event);
    bool skipping() const { return m_skipping; }

private:
    bool m_skipping = false;
    std::int64_t m_before_us = 0;
};

}  // namespace tabletpc
