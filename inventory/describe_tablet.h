// The description report of one tablet.
#pragma once

#include <ostream>

#include "tabletpc/tabletpc.h"
#include "win32/holders.h"

std::ostream& operator<<(std::ostream& out, TabletHardwareCapabilities capabilities);
std::ostream& operator<<(std::ostream& out, TabletPropertyMetricUnit unit);
std::ostream& operator<<(std::ostream& out, TabletDeviceKind kind);

// Prints everything the tablet tells about itself; true when it is a pen.
bool DescribeTablet(Halvorn::Win32::com_ptr<IInkTablet>& tablet);
