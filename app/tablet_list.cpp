#include "app/tablet_list.h"

#include <cstdio>
#include <ostream>

#include "app/shown_argument.h"
#include "report/tablet_json.h"

namespace {

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

}  // namespace

void WriteTabletList(const std::vector<report::inventory_tablet>& tablets, std::wostream& out)
{
    for (const report::inventory_tablet& tablet : tablets) {
        std::string node = "-", ids = "-", driver = "-";
        if (const auto& identity = tablet.identity) {
            node = ShownArgument(identity->node);
            char text[32];
            std::snprintf(text, sizeof text, "%04x:%04x:%04x", identity->bus, identity->vendor, identity->product);
            ids = text;
            if (identity->driver)
                driver = ShownArgument(*identity->driver);
        }
        out << tablet.index << L"  " << Wide(node) << L"  " << report::DeviceKindName(tablet.kind) << L"  " << tablet.name.shown
            << L"  " << Wide(ids) << L"  " << Wide(driver) << std::endl;
    }
}
