// A tablet's health summary, as text for people and as a JSON object.
#pragma once

#include <functional>

#include <iosfwd>
#include <string>

#include "report/json_writer.h"
#include "report/tablet_health.h"
#include "report/tablet_name.h"

namespace report {

// The name line goes to the wide stream (device text), the rest to `out`;
// the node, where known, is named beside the index.
void WriteHealthText(std::ostream& out, std::wostream& wide_out, long index, const std::wstring& name,
                     const std::string& node, const tablet_health& health);
// `more` adds keys of its own at the end of the object.
void WriteHealthJson(json_writer& json, long index, const tablet_name& name, const tablet_health& health,
                     const std::function<void(json_writer&)>& more = {});

// Where `value` lies in the advertised range, in per cent, rounded to
// `decimals` but never onto an end of the range it has not reached: a
// pressure short of the maximum never shows as 100 %.
double ShownPercent(long long value, const value_info& info, int decimals);

}  // namespace report
