#include "description.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::wstring widen(const std::string& text)
{
    const int size = static_cast<int>(text.size());
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

std::string rest_of(std::istringstream& line)
{
    std::string rest;
    std::getline(line >> std::ws, rest);
    return rest;
}

described_property read_property(std::istringstream& line)
{
    described_property property{};
    std::string guid;
    int units = 0;
    line >> guid >> property.metrics.nLogicalMin >> property.metrics.nLogicalMax >> units >>
        property.metrics.fResolution;
    property.metrics.Units = static_cast<PROPERTY_UNITS>(units);
    property.guid_text = widen(guid);
    CLSIDFromString(property.guid_text.c_str(), &property.guid);
    return property;
}

// One line per fact, in UTF-8:
//   tablet | name TEXT | pnp TEXT | capabilities N | rectangle L T R B | kind N
//   multitouch 0/1 | cursors N | property {GUID} MIN MAX UNITS RESOLUTION
//   frame SERIAL MICROSECONDS | stylus ID | button {GUID}
//   toolname STYLUS NAME | buttonname {GUID} NAME | tooltype N | framesread N
//   default N | fail count HRESULT (hexadecimal) | inrange | outofrange | buttondown | buttonup
//   inair|down|packets|up V V V [/ V V V ...]
description read_description(const char* path)
{
    description result;
    stroke_step next;  // what the lines so far say of the next step
    std::ifstream file(path);
    std::string text;
    while (std::getline(file, text)) {
        std::istringstream line(text);
        std::string key;
        if (!(line >> key))
            continue;
        described_tablet* tablet = result.tablets.empty() ? nullptr : &result.tablets.back();
        if (key == "tablet") {
            result.tablets.emplace_back();
        } else if (key == "name" && tablet) {
            tablet->name = widen(rest_of(line));
        } else if (key == "pnp" && tablet) {
            tablet->pnp_id = widen(rest_of(line));
        } else if (key == "capabilities" && tablet) {
            line >> tablet->capabilities;
        } else if (key == "rectangle" && tablet) {
            line >> tablet->rectangle.left >> tablet->rectangle.top >> tablet->rectangle.right >>
                tablet->rectangle.bottom;
        } else if (key == "kind" && tablet) {
            line >> tablet->kind;
        } else if (key == "multitouch" && tablet) {
            line >> tablet->multi_touch;
        } else if (key == "cursors" && tablet) {
            line >> tablet->cursors;
        } else if (key == "property" && tablet) {
            tablet->properties.push_back(read_property(line));
        } else if (key == "frame") {
            line >> next.frame_serial >> next.frame_microseconds;
            result.frames = true;
        } else if (key == "tooltype") {
            result.has_tool_type = static_cast<bool>(line >> result.tool_type);
        } else if (key == "framesread") {
            line >> result.frames_read;
        } else if (key == "toolname") {
            STYLUS_ID stylus = 0;
            line >> stylus;
            result.tool_names[stylus] = rest_of(line);
        } else if (key == "buttonname") {
            std::string guid;
            line >> guid;
            GUID button{};
            CLSIDFromString(widen(guid).c_str(), &button);
            result.button_names.emplace_back(button, rest_of(line));
        } else if (key == "stylus") {
            line >> next.stylus;
        } else if (key == "button") {
            std::string guid;
            line >> guid;
            next.button_given = SUCCEEDED(CLSIDFromString(widen(guid).c_str(), &next.button));
        } else if (key == "fail") {
            std::string what;
            std::string code;
            line >> what >> code;
            if (what == "count")
                result.count_failure = static_cast<HRESULT>(std::strtoul(code.c_str(), nullptr, 16));
        } else if (key == "default") {
            line >> result.default_tablet;
        } else {
            stroke_step step = next;
            step.what = key;
            std::vector<LONG> packet;
            std::string value;
            while (line >> value) {
                if (value == "/") {
                    step.packets.push_back(packet);
                    packet.clear();
                } else {
                    packet.push_back(std::strtol(value.c_str(), nullptr, 10));
                }
            }
            if (!packet.empty())
                step.packets.push_back(packet);
            result.stroke.push_back(step);
        }
    }
    return result;
}

}  // namespace

const description& the_description()
{
    static const description described = [] {
        const char* path = std::getenv("INKPROBE_STAND_IN");
        return path != nullptr ? read_description(path) : description{};
    }();
    return described;
}
