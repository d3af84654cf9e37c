// The tablets as the options see them, listed apart from the inventory once
// a run, the first time one is asked for, and handed to whoever needs them:
// --device, --list, --picture and --record before the inventory, and the
// summary, the pictures and JSON Lines after it. The inventory lists them
// itself, as it always does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report/session_tablets.h"

class OutputStreams;

class RunTablets {
public:
    explicit RunTablets(OutputStreams& streams) : m_streams(streams) {}

    // The tablets the collection held when first asked. Failures throw
    // like the inventory's.
    const std::vector<report::inventory_tablet>& List();
    // What listing them said on standard error (nodes that cannot be
    // opened or read): held, since the inventory says it in its place, for
    // a run that ends before the inventory to say.
    const std::string& Said() const { return m_said; }

private:
    OutputStreams& m_streams;
    std::optional<std::vector<report::inventory_tablet>> m_tablets;
    std::string m_said;
};

// A list of one's own, for a plugin that keeps it, or one cut down.
std::vector<report::inventory_tablet> CopyTablets(const std::vector<report::inventory_tablet>& tablets);
