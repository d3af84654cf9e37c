// A tablet's health summary, as text for people and as a JSON object.
#pragma once

#include <iosfwd>
#include <string>

#include "report/json_writer.h"
#include "report/tablet_health.h"

namespace report {

// The name line goes to the wide stream (device text), the rest to `out`.
void WriteHealthText(std::ostream& out, std::wostream& wide_out, long index, const std::wstring& name,
                     const tablet_health& health);
void WriteHealthJson(json_writer& json, long index, const std::wstring& name, const tablet_health& health);

// Reports per second for a median interval in microseconds; 0 for none.
double RateHz(double median_us);

}  // namespace report
