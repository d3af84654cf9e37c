// A tablet of the inventory as a JSON object: every field of the
// description report, with each supported property's metrics.
#pragma once

#include "report/json_writer.h"
#include "report/session_tablets.h"

namespace report {

// Failures of the tablet's calls throw, like the description report's.
void WriteTabletJson(json_writer& json, const inventory_tablet& tablet);

// "Pen", "Touch", "Mouse", or "unknown" for a kind the platform added.
const char* DeviceKindName(TabletDeviceKind kind);

}  // namespace report
