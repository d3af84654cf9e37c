// What the test describes for the stand-in Tablet PC service: the tablets,
// which one is the default, and the stroke the stylus delivers. Read from
// the file named by INKPROBE_STAND_IN (see read_description for the form).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tabletpc/tabletpc.h"

struct described_property {
    GUID guid;
    std::wstring guid_text;
    PROPERTY_METRICS metrics;
};

struct described_tablet {
    std::wstring name;
    std::wstring pnp_id;
    LONG capabilities = 0;
    RECT rectangle{};
    LONG kind = 1;
    bool multi_touch = false;
    ULONG cursors = 1;
    std::vector<described_property> properties;
};

// One step of the stroke: "inrange", "outofrange", "inair", "down",
// "packets", "up", "buttondown", "buttonup"; packets hold whole packets in
// the tablet's packet layout. Also "systemevent EVENT", "tabletadded
// INDEX", "tabletremoved INDEX", "error HRESULT", "updatemapping",
// "customdata".
struct stroke_step {
    std::string what;
    std::vector<std::vector<LONG>> packets;
    // Set by the lines before it ("frame SERIAL MICROSECONDS", "stylus ID",
    // "button {GUID}"): the frame it belongs to (serial 0: none given), the
    // stylus, and the button of button steps.
    std::uint64_t frame_serial = 0;
    std::int64_t frame_microseconds = 0;
    STYLUS_ID stylus = 1;
    GUID button{};
    bool button_given = false;
};

struct description {
    std::vector<described_tablet> tablets;
    int default_tablet = -1;
    // What InkTablets::get_Count answers instead of the count ("fail count
    // HRESULT"), so that the run ends on a failure with the system's text.
    HRESULT count_failure = S_OK;
    std::vector<stroke_step> stroke;
    // Whether frames are described: the stylus then tells them through the
    // project's IStylusFrameInfo, as the Linux platform does.
    bool frames = false;
    // The kernel's names the stylus tells ("toolname STYLUS NAME",
    // "buttonname {GUID} NAME").
    std::map<STYLUS_ID, std::string> tool_names;
    std::vector<std::pair<GUID, std::string>> button_names;
    // The tablet's tool-type id after each frame ("tooltype N"), and the
    // frames read, those without a tool in range too ("framesread N").
    bool has_tool_type = false;
    LONG tool_type = 0;
    std::uint64_t frames_read = 0;
};

// The description, read once; empty when the file is missing.
const description& the_description();
