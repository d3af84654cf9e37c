// A tablet's health summary, as text for people and as a JSON object, both
// rendered from its figures (report/health_figures.h).
#pragma once

#include <functional>

#include <iosfwd>
#include <string>

#include "report/health_figures.h"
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

}  // namespace report
