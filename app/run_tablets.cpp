#include "app/run_tablets.h"

#include <algorithm>

#include "app/output_streams.h"

const std::vector<report::inventory_tablet>& RunTablets::List()
{
    if (!m_tablets)
        m_said = m_streams.HoldingStandardError([this] { m_tablets = report::ListTablets(); });
    return *m_tablets;
}

std::vector<report::inventory_tablet> CopyTablets(const std::vector<report::inventory_tablet>& tablets)
{
    // By assignment: an entry's tablet (a com_ptr) copies so, not by construction.
    std::vector<report::inventory_tablet> copy(tablets.size());
    std::copy(tablets.begin(), tablets.end(), copy.begin());
    return copy;
}
