// A tablet's findings, as lines of text for people and as JSON objects.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "report/json_writer.h"
#include "report/tablet_findings.h"

namespace report {

// "Findings for tablet N (node):" and a line a finding, or "no findings";
// `latency_note`, where not empty, says why no delivery latency was measured.
void WriteFindingsText(std::ostream& out, long index, const std::string& node, const std::vector<finding>& findings,
                       const std::string& latency_note);
// One finding's line, as the text gives it (without its indent).
std::string FindingLine(const finding& f);
// One `finding` object.
void WriteFindingJson(json_writer& json, long index, const finding& f);

}  // namespace report
