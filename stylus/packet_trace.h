// One batch of packets from the stylus thread: a console line and a circle
// in the trace window per packet.
#pragma once

#include "win32/system.h"

// `packets` holds `bufferLength` values, `packetCount` packets back to
// back; the first two values of a packet are X and Y in ink units (2540 to
// the inch). `down` is true while the pen touches, false while it hovers.
void TracePackets(bool down, ULONG packetCount, ULONG bufferLength, const LONG* packets);
