// A tablet's name as the reports carry it: as the tablet object gives it
// (for people; on Linux escaped for the terminal), and the device's own
// text where the tablet tells it, which JSON carries instead.
#pragma once

#include <optional>
#include <string>

#include "report/json_writer.h"

namespace report {

struct tablet_name {
    std::wstring shown;
    std::optional<std::string> device;
};

// JSON's escaping is all the device's text needs there: invalid UTF-8
// becomes U+FFFD, controls are escaped.
inline void WriteNameJson(json_writer& json, const tablet_name& name)
{
    if (name.device)
        json.value(std::string_view(*name.device));
    else
        json.value(std::wstring_view(name.shown));
}

}  // namespace report
