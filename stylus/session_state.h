// What the stylus session hands to the packet trace: the trace window and
// the packet layout of the chosen tablet.
#pragma once

#include <vector>

#include "tabletpc/tabletpc.h"

// The chosen tablet's packet description, in packet order.
extern std::vector<PACKET_PROPERTY> g_props;
// Packet index to desired index, -1 where g_desc lacks the property.
extern std::vector<int> g_props2desc;
// Desired index to packet index (20 entries), -1 where the packet lacks it.
extern std::vector<int> g_desc2props;
// Set before the stylus is enabled, so the stylus thread may read it freely.
extern HWND g_hwnd;
extern float g_inkToDeviceScaleX;
extern float g_inkToDeviceScaleY;

// Builds both maps from g_props and g_desc, prints them, and then makes the
// layout available to the packet trace.
void BuildPropertyMaps();

// True once BuildPropertyMaps has finished. The layout is written on the
// main thread while packets already arrive on the stylus thread: a reader
// that sees true here also sees the scale factors, g_props and both maps as
// they were then, and must read none of them when it sees false.
bool PacketLayoutComplete();
