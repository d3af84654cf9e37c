#include "tabletpc/linux/libinput_record_format.h"

#include <libevdev/libevdev.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "unicode/utf8.h"

namespace tabletpc {

namespace {

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string number_list(const std::vector<int>& numbers)
{
    std::string text = "[";
    for (std::size_t i = 0; i < numbers.size(); ++i)
        text += (i ? ", " : "") + std::to_string(numbers[i]);
    return text + "]";
}

template <typename Numbers> std::vector<int> as_ints(const Numbers& numbers)
{
    return std::vector<int>(numbers.begin(), numbers.end());
}

const char* or_unknown(const char* name) { return name != nullptr ? name : "?"; }

// What YAML does not take raw inside a double-quoted scalar: C1 controls
// (U+0085 breaks lines), the line and paragraph separators, the byte order
// mark, and U+FFFE and U+FFFF, which it does not allow at all.
bool needs_escape(std::uint32_t code)
{
    return (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029 || code == 0xFEFF || code == 0xFFFE ||
           code == 0xFFFF;
}

void append_escape(std::string& out, const char* format, std::uint32_t code)
{
    char text[12];
    std::snprintf(text, sizeof text, format, code);
    out += text;
}

}  // namespace

bool is_libinput_record_path(const std::string& path)
{
    return ends_with(path, ".yml") || ends_with(path, ".yaml");
}

std::string libinput_record_header(std::size_t devices, const std::string& kernel_release)
{
    return "# libinput record\n"
           "# written by inkprobe --record\n"
           "version: 1\n"
           "ndevices: " +
           std::to_string(devices) +
           "\n"
           "system:\n"
           "  kernel: " +
           yaml_quoted(kernel_release) +
           "\n"
           "devices:\n";
}

std::string libinput_record_device(const evemu_device& device, const std::string& node,
                                   const std::vector<std::string>& udev_properties)
{
    std::string text = "- node: " + yaml_quoted(node) + "\n  evdev:\n";
    text += "    name: " + yaml_quoted(device.name) + "\n";
    text += "    id: " + number_list({device.id.bustype, device.id.vendor, device.id.product, device.id.version}) +
            "\n";
    text += "    codes:\n";
    for (const auto& [type, codes] : device.codes)
        text += "      " + std::to_string(type) + ": " + number_list(as_ints(codes)) + " # " +
                or_unknown(libevdev_event_type_get_name(type)) + "\n";
    text += "    absinfo:";
    text += device.axes.empty() ? " {}\n" : "\n";
    for (const auto& [code, info] : device.axes)
        text += "      " + std::to_string(code) + ": " +
                number_list({info.minimum, info.maximum, info.fuzz, info.flat, info.resolution}) + "\n";
    text += "    properties: " + number_list(as_ints(device.properties)) + "\n";
    text += "  udev:\n    properties:";
    text += udev_properties.empty() ? " []\n" : "\n";
    for (const std::string& property : udev_properties)
        text += "    - " + yaml_quoted(property) + "\n";
    return text + "  events:\n";
}

std::string libinput_record_event_line(std::int64_t microseconds, const input_event& event)
{
    const std::int64_t clamped = std::max<std::int64_t>(microseconds, 0);
    char text[200];
    const char* type = or_unknown(libevdev_event_type_get_name(event.type));
    const char* code = or_unknown(libevdev_event_code_get_name(event.type, event.code));
    if (event.type == EV_SYN && event.code == SYN_REPORT)
        std::snprintf(text, sizeof text, "    - [%3" PRId64 ", %6" PRId64 ", %3u, %3u, %7d] # ------------ %s ------------\n",
                      clamped / 1000000, clamped % 1000000, event.type, event.code, event.value, code);
    else
        std::snprintf(text, sizeof text, "    - [%3" PRId64 ", %6" PRId64 ", %3u, %3u, %7d] # %s / %s\n",
                      clamped / 1000000, clamped % 1000000, event.type, event.code, event.value, type, code);
    return text;
}

std::string libinput_record_frame(const std::string& event_lines) { return "  - evdev:\n" + event_lines; }

std::string yaml_quoted(const std::string& bytes)
{
    std::string out = "\"";
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            if (byte == '"' || byte == '\\')
                out += {'\\', static_cast<char>(byte)};
            else if (byte < 0x20 || byte == 0x7F)
                append_escape(out, "\\x%02x", byte);
            else
                out += static_cast<char>(byte);
            ++i;
            continue;
        }
        const unicode::utf8_sequence decoded = unicode::decode_utf8(bytes, i);
        if (decoded.status != unicode::utf8_status::valid) {
            append_escape(out, "\\x%02x", byte);
            ++i;
        } else {
            const std::uint32_t code = decoded.code;
            if (needs_escape(code))
                append_escape(out, code <= 0xFF ? "\\x%02x" : "\\u%04x", code);
            else
                out.append(bytes, i, decoded.length);
            i += decoded.length;
        }
    }
    return out + "\"";
}

}  // namespace tabletpc
