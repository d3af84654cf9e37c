// The tablets, listed apart from the inventory (for the options, before or
// after it) without saying twice what the inventory says: the lines the
// listing gives on standard error (nodes that cannot be opened or read)
// are held for the caller instead.
#pragma once

#include <string>
#include <vector>

#include "report/session_tablets.h"

std::vector<report::inventory_tablet> ListTabletsHeld(std::string& said);
