#include "tabletpc/linux/evemu_format.h"

#include <libevdev/libevdev.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace tabletpc {

namespace {

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* pattern, ...)
{
    char text[160];
    va_list args;
    va_start(args, pattern);
    const int length = std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return std::string(text, length < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1));
}

std::string one_line(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

const char* or_unknown(const char* name) { return name != nullptr ? name : "?"; }

// A bitmap as the kernel keeps it, in lines of eight bytes after
// `prefix`: bits 0 to `max_code` of `codes`.
std::string bitmap_lines(const std::string& prefix, unsigned int max_code, const std::vector<unsigned int>& codes)
{
    const std::size_t bytes = (max_code / 64 + 1) * 8;
    std::vector<unsigned char> bits(bytes);
    for (unsigned int code : codes) {
        if (code <= max_code)
            bits[code / 8] |= static_cast<unsigned char>(1u << (code % 8));
    }
    std::string text;
    for (std::size_t at = 0; at < bytes; at += 8) {
        text += prefix;
        for (std::size_t i = at; i < at + 8; ++i)
            text += format(" %02x", bits[i]);
        text += '\n';
    }
    return text;
}

unsigned int max_code_of(unsigned int type)
{
    const int max = libevdev_event_type_get_max(type);
    return max < 0 ? 0 : static_cast<unsigned int>(max);
}

std::string readable_codes(const evemu_device& device)
{
    std::string text = "# Supported events:\n";
    for (const auto& [type, codes] : device.codes) {
        text += format("#   Event type %u (%s)\n", type, or_unknown(libevdev_event_type_get_name(type)));
        for (unsigned int code : codes) {
            text += format("#     Event code %u (%s)\n", code, or_unknown(libevdev_event_code_get_name(type, code)));
            const auto axis = device.axes.find(code);
            if (type != EV_ABS || axis == device.axes.end())
                continue;
            const input_absinfo& info = axis->second;
            text += format("#       Value   %6d\n#       Min     %6d\n#       Max     %6d\n", info.value, info.minimum,
                           info.maximum);
            text += format("#       Fuzz    %6d\n#       Flat    %6d\n#       Resolution %3d\n", info.fuzz, info.flat,
                           info.resolution);
        }
    }
    text += "# Properties:\n";
    for (unsigned int property : device.properties)
        text += format("#   Property type %u (%s)\n", property, or_unknown(libevdev_property_get_name(property)));
    return text;
}

int replay_start_value(const input_absinfo& info)
{
    return info.minimum > info.maximum ? info.minimum : std::clamp(0, info.minimum, info.maximum);
}

constexpr int k_empty_slot = -1;  // ABS_MT_TRACKING_ID

input_event make_event(unsigned int type, unsigned int code, int value)
{
    input_event event{};
    event.type = static_cast<__u16>(type);
    event.code = static_cast<__u16>(code);
    event.value = value;
    return event;
}

}  // namespace

std::string evemu_description(const evemu_device& device, const std::string& source)
{
    const std::string name = one_line(device.name);
    std::string text = "# EVEMU 1.3\n";
    if (!source.empty())
        text += "# " + one_line(source) + "\n";
    text += "# Input device name: \"" + name + "\"\n";
    text += format("# Input device ID: bus %#x vendor %#x product %#x version %#x\n", device.id.bustype,
                   device.id.vendor, device.id.product, device.id.version);
    text += readable_codes(device);

    text += "N: " + name + "\n";
    text += format("I: %04x %04x %04x %04x\n", device.id.bustype, device.id.vendor, device.id.product,
                   device.id.version);
    text += bitmap_lines("P:", INPUT_PROP_MAX, device.properties);
    // Type 0's bitmap is the event types themselves, as EVIOCGBIT(0) gives it.
    std::vector<unsigned int> types{EV_SYN};
    for (const auto& entry : device.codes)
        types.push_back(entry.first);
    text += bitmap_lines("B: 00", EV_MAX, types);
    for (const auto& [type, codes] : device.codes) {
        if (type != EV_SYN)
            text += bitmap_lines(format("B: %02x", type), max_code_of(type), codes);
    }
    for (const auto& [code, info] : device.axes)
        text += format("A: %02x %d %d %d %d %d\n", code, info.minimum, info.maximum, info.fuzz, info.flat,
                       info.resolution);
    for (const auto& [code, state] : device.leds)
        text += format("L: %02x %d\n", code, state);
    for (const auto& [code, state] : device.switches)
        text += format("S: %02x %d\n", code, state);
    return text;
}

std::string evemu_event_line(std::int64_t microseconds, const input_event& event)
{
    const std::int64_t clamped = std::max<std::int64_t>(microseconds, 0);
    return format("E: %" PRId64 ".%06" PRId64 " %04x %04x %d\n", clamped / 1000000, clamped % 1000000, event.type,
                  event.code, event.value);
}

std::vector<input_event> evemu_start_state(const evemu_device& device)
{
    std::vector<input_event> events;
    for (unsigned int key : device.keys_down)
        events.push_back(make_event(EV_KEY, key, 1));
    for (const auto& [code, info] : device.axes) {
        if (code < ABS_MT_SLOT && info.value != replay_start_value(info))
            events.push_back(make_event(EV_ABS, code, info.value));
    }
    int slot_told = 0;  // a replay starts in slot 0
    for (std::size_t slot = 0; slot < device.slots.size(); ++slot) {
        bool slot_sent = false;
        for (const auto& [code, value] : device.slots[slot]) {
            if (value == (code == ABS_MT_TRACKING_ID ? k_empty_slot : 0))
                continue;
            if (!slot_sent && static_cast<int>(slot) != slot_told)
                events.push_back(make_event(EV_ABS, ABS_MT_SLOT, static_cast<int>(slot)));
            slot_sent = true;
            slot_told = static_cast<int>(slot);
            events.push_back(make_event(EV_ABS, code, value));
        }
    }
    if (!device.slots.empty() && device.current_slot != slot_told)
        events.push_back(make_event(EV_ABS, ABS_MT_SLOT, device.current_slot));
    if (!events.empty())
        events.push_back(make_event(EV_SYN, SYN_REPORT, 0));
    return events;
}

}  // namespace tabletpc
