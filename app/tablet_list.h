// --list: the tablets one line each, for a person who knows devices by
// their nodes (as evtest shows them), then the run ends.
#pragma once

#include <iosfwd>
#include <vector>

#include "report/session_tablets.h"

// "INDEX  NODE  KIND  NAME  BUS:VENDOR:PRODUCT  DRIVER": the name as the
// inventory shows it, the ids in hex as the kernel's modalias has them,
// "-" for what the tablet does not tell. Wide, for the names.
void WriteTabletList(const std::vector<report::inventory_tablet>& tablets, std::wostream& out);
