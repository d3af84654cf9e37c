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

}  // namespace tabletpc
