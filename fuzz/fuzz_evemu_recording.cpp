// What --record writes, from a device description, a device state and
// events the input gives: the evemu description, the events that restore
// the state, and event lines. Read back by a strict evemu reader (below),
// the description says exactly what the device has (name on one line,
// ids, properties, every code of every type, every axis' range, LEDs and
// switches); the state events, played from a replayed device's start,
// give the device's state; and every event line gives its event and time.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzzed_device.h"
#include "tabletpc/linux/evemu_format.h"
#include "tabletpc/linux/session_recorder.h"

using namespace tabletpc;

namespace {

// Filled by read_back and compared with the device in check_description. Properties and codes are
// looked up by number, while ids and axis numbers stay in vectors, so a missing, extra or swapped
// number makes the comparison fail.
struct read_description {
    // Counts N: lines, because a second one would overwrite name without a trace;
    // check_description demands exactly one.
    int names = 0;
    std::string name;
    std::vector<unsigned int> ids;
    std::set<unsigned int> properties;
    std::map<unsigned int, std::set<unsigned int>> codes;  // type -> codes, type 0 the types
    std::map<unsigned int, std::vector<int>> axes;         // code -> min, max, fuzz, flat, resolution
    std::map<unsigned int, int> leds, switches;
};

// Turns hex bytes into bit numbers, lowest bit first. A bitmap may run over several lines, so
// next_bit carries the position from one call to the next. From next_bit 0, the bytes 00 04 give 8
// + 2 = 10, and the next line goes on at 16.
void read_bits(std::istringstream& fields, std::set<unsigned int>& bits, unsigned int& next_bit)
{
    for (unsigned int byte = 0; fields >> std::hex >> byte;) {
        FUZZ_CHECK(byte <= 0xFF, "a bitmap byte");
        for (unsigned int bit = 0; bit < 8; ++bit) {
            if (byte >> bit & 1u)
                bits.insert(next_bit + bit);
        }
        // Zero bytes advance the position too; otherwise the bytes after them would give numbers
        // that are too low.
        next_bit += 8;
    }
}

// Sorts each line by its first character into the result. Lines of one kind may come in several
// pieces, as the positions of the P: bitmap and of each type's B: bitmap are kept across the loop.
read_description read_back(const std::string& text)
{
    // Has to be tested on the whole text, since getline returns the last line alike with or
    // without its line end.
    FUZZ_CHECK(!text.empty() && text.back() == '\n', "the description ends with a line end");
    read_description d;
    std::map<unsigned int, unsigned int> next_bit;  // per B: type, where its next line goes on
    unsigned int next_property = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        FUZZ_CHECK(line.find('\r') == std::string::npos, "no carriage return");
        if (line.compare(0, 1, "#") == 0)
            continue;
        // The size is tested first, so the two characters after the tag exist. An empty line fails
        // here, while "N: " with an empty name passes, since substr(3) of three characters is an
        // empty string.
        FUZZ_CHECK(line.size() >= 3 && line[1] == ':' && line[2] == ' ', "a tagged line");
        const char tag = line[0];
        // The name is the rest of the line as it stands. Reading it with >> would stop at the
        // first space and lose leading ones.
        if (tag == 'N') {
            ++d.names;
            d.name = line.substr(3);
            continue;
        }
        std::istringstream fields(line.substr(3));
        if (tag == 'I') {
            for (unsigned int id = 0; fields >> std::hex >> id;)
                d.ids.push_back(id);
        } else if (tag == 'P') {
            read_bits(fields, d.properties, next_property);
        } else if (tag == 'B') {
            unsigned int type = 0;
            FUZZ_CHECK(static_cast<bool>(fields >> std::hex >> type), "a B: line names its type");
            // Indexing creates the type's set even when no bit is set, which lets
            // check_description tell a type with B: lines from a type without them.
            read_bits(fields, d.codes[type], next_bit[type]);
        } else if (tag == 'A') {
            unsigned int code = 0;
            FUZZ_CHECK(static_cast<bool>(fields >> std::hex >> code), "an A: line names its axis");
            // A second A: line for the same axis adds to the same vector, which then has more than
            // five numbers and fails the comparison.
            std::vector<int>& numbers = d.axes[code];
            // The hex setting from reading the code stays on the stream, so the numbers need
            // std::dec: a maximum of 100 would otherwise read as 256.
            for (int n = 0; fields >> std::dec >> n;)
                numbers.push_back(n);
        } else if (tag == 'L' || tag == 'S') {
            unsigned int code = 0;
            int state = 0;
            // The code is hexadecimal and the state decimal, so "L: 0a 1" sets LED 10 to 1.
            FUZZ_CHECK(static_cast<bool>(fields >> std::hex >> code >> std::dec >> state), "code and state");
            (tag == 'L' ? d.leds : d.switches)[code] = state;
        } else {
            FUZZ_CHECK(false, "only N:, I:, P:, B:, A:, L: and S: lines");
        }
        std::string rest;
        FUZZ_CHECK(!(fields >> rest) || rest.empty(), "nothing after the values");
    }
    return d;
}

// Walks the full range of each kind of number instead of the description's own entries, so that a
// missing entry shows as well as an extra one. LED and switch states are compared with evdev's
// present values, so evdev must not change between making the description and this call.
void check_description(const read_description& d, libevdev* evdev)
{
    FUZZ_CHECK(d.names == 1, "one N: line");
    std::string name = libevdev_get_name(evdev);
    // Each line break character becomes one space of its own: a name "a\r\nb" is expected with two
    // spaces between the letters.
    for (char& c : name) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    FUZZ_CHECK(d.name == name, "the name, line breaks as spaces");
    FUZZ_CHECK(d.ids == (std::vector<unsigned int>{static_cast<unsigned int>(libevdev_get_id_bustype(evdev)),
                                                   static_cast<unsigned int>(libevdev_get_id_vendor(evdev)),
                                                   static_cast<unsigned int>(libevdev_get_id_product(evdev)),
                                                   static_cast<unsigned int>(libevdev_get_id_version(evdev))}),
               "the ids");
    for (unsigned int p = 0; p <= INPUT_PROP_MAX; ++p)
        FUZZ_CHECK(d.properties.count(p) == (libevdev_has_property(evdev, p) ? 1u : 0u), "the properties");
    // The loop above stops at INPUT_PROP_MAX, so a higher number has to be found separately. The
    // set is ordered, which makes rbegin its largest number; an empty set has none to read.
    FUZZ_CHECK(d.properties.empty() || *d.properties.rbegin() <= INPUT_PROP_MAX, "no property beyond the last");
    for (unsigned int type = 0; type <= EV_MAX; ++type) {
        // The codes of type 0 are the list of types, and EV_SYN is expected in it whatever the
        // device says of its other types.
        const bool has = type == EV_SYN || libevdev_has_event_type(evdev, type);
        FUZZ_CHECK(d.codes.count(EV_SYN) && d.codes.at(EV_SYN).count(type) == (has ? 1u : 0u), "the event types");
        if (type == EV_SYN || !has)
            continue;
        FUZZ_CHECK(d.codes.count(type), "B: lines for each type the device has");
        const std::set<unsigned int>& codes = d.codes.at(type);
        // libevdev gives -1 for a type it knows no codes of. The loop then does not run, and the
        // check after it demands an empty set.
        const int max = libevdev_event_type_get_max(type);
        for (int code = 0; code <= max; ++code)
            FUZZ_CHECK(codes.count(static_cast<unsigned int>(code)) ==
                           (libevdev_has_event_code(evdev, type, static_cast<unsigned int>(code)) ? 1u : 0u),
                       "the codes of each type");
        FUZZ_CHECK(codes.empty() || static_cast<int>(*codes.rbegin()) <= max, "no code beyond the type's last");
    }
    // The other direction from the loop above: a B: line for a type the device lacks would not be
    // met there.
    for (const auto& [type, codes] : d.codes)
        FUZZ_CHECK(type == EV_SYN || libevdev_has_event_type(evdev, type), "no type the device lacks");
    std::size_t axes = 0;
    for (unsigned int code = 0; code <= ABS_MAX; ++code) {
        if (!libevdev_has_event_code(evdev, EV_ABS, code))
            continue;
        ++axes;
        const input_absinfo* info = libevdev_get_abs_info(evdev, code);
        FUZZ_CHECK(d.axes.count(code) &&
                       d.axes.at(code) == (std::vector<int>{info->minimum, info->maximum, info->fuzz, info->flat,
                                                            info->resolution}),
                   "each axis' range");
    }
    // Each of the device's axes was found above, so equal counts leave no room for an A: line of
    // an axis it lacks.
    FUZZ_CHECK(d.axes.size() == axes, "an A: line for each axis alone");
    for (const auto& [type, states] : {std::pair{EV_LED, &d.leds}, std::pair{EV_SW, &d.switches}}) {
        std::size_t count = 0;
        for (unsigned int code = 0; code <= static_cast<unsigned int>(libevdev_event_type_get_max(type)); ++code) {
            if (!libevdev_has_event_code(evdev, type, code))
                continue;
            ++count;
            FUZZ_CHECK(states->count(code) && states->at(code) == libevdev_get_event_value(evdev, type, code),
                       "each LED's and switch's state");
        }
        FUZZ_CHECK(states->size() == count, "no LED or switch the device lacks");
    }
}

// A replayed device starts with no key down, every axis at 0 held within
// its range, every slot empty and slot 0 current; the state events must
// take it to the recorded device's state.
void check_start_state(const std::vector<input_event>& events, libevdev* evdev)
{
    // Plays the events into a small model of the replayed device, then compares the model with
    // evdev. Since the comparison covers untouched keys, axes and slots too, a state event that is
    // missing shows as well as a wrong one.
    std::set<unsigned int> keys;
    std::map<unsigned int, int> axes;
    // ABS_MT_SLOT and the codes above it are left out: they go into slot and slots below.
    for (unsigned int code = 0; code < ABS_MT_SLOT; ++code) {
        // std::clamp needs a minimum not above the maximum, so a reversed range starts at its
        // minimum instead. A range of 10 to 100 starts at 10, -5 to 5 at 0, and -100 to -10 at
        // -10.
        if (const input_absinfo* info = libevdev_get_abs_info(evdev, code))
            axes[code] = info->minimum > info->maximum ? info->minimum : std::clamp(0, info->minimum, info->maximum);
    }
    // libevdev gives -1 for a device without slots, which as an unsigned vector size would be
    // huge.
    const int slot_count = std::max(libevdev_get_num_slots(evdev), 0);
    std::vector<std::map<unsigned int, int>> slots(static_cast<std::size_t>(slot_count));
    int slot = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const input_event& e = events[i];
        if (e.type == EV_SYN) {
            // Together with the check below, this makes the last event of a list a SYN_REPORT and
            // allows none before it. An empty list passes too, provided the device is in its start
            // state.
            FUZZ_CHECK(e.code == SYN_REPORT && i + 1 == events.size(), "one frame, ended by SYN_REPORT");
            continue;
        }
        FUZZ_CHECK(i + 1 < events.size(), "the frame is ended");
        FUZZ_CHECK(libevdev_has_event_code(evdev, e.type, e.code), "a code the device has");
        if (e.type == EV_KEY) {
            FUZZ_CHECK(e.value == 1 && keys.insert(e.code).second, "a key goes down once");
        } else if (e.type == EV_ABS && e.code == ABS_MT_SLOT) {
            // Taken without a range check, as the number matters only when a slot's value follows
            // or when the current slot is compared at the end.
            slot = e.value;
        } else if (e.type == EV_ABS && e.code > ABS_MT_SLOT) {
            FUZZ_CHECK(slot >= 0 && slot < slot_count, "a slot the device has");
            slots[static_cast<std::size_t>(slot)][e.code] = e.value;
        } else {
            FUZZ_CHECK(e.type == EV_ABS, "keys and axes only");
            axes[e.code] = e.value;
        }
    }
    for (unsigned int code = 0; code <= KEY_MAX; ++code) {
        if (libevdev_has_event_code(evdev, EV_KEY, code))
            FUZZ_CHECK((libevdev_get_event_value(evdev, EV_KEY, code) != 0) == (keys.count(code) != 0),
                       "the keys down");
    }
    for (const auto& [code, value] : axes)
        FUZZ_CHECK(libevdev_get_event_value(evdev, EV_ABS, code) == value, "the axes' values");
    for (int s = 0; s < slot_count; ++s) {
        for (unsigned int code = ABS_MT_SLOT + 1; code <= ABS_MAX; ++code) {
            if (!libevdev_has_event_code(evdev, EV_ABS, code))
                continue;
            // A slot value that no event told must be the empty slot's: -1 for the tracking id and
            // 0 for the other codes.
            const auto told = slots[static_cast<std::size_t>(s)].find(code);
            const int value = told != slots[static_cast<std::size_t>(s)].end() ? told->second
                              : code == ABS_MT_TRACKING_ID                    ? -1
                                                                              : 0;
            FUZZ_CHECK(libevdev_get_slot_value(evdev, static_cast<unsigned int>(s), code) == value,
                       "every slot's values");
        }
    }
    if (slot_count > 0)
        FUZZ_CHECK(libevdev_get_current_slot(evdev) == slot, "the current slot");
}

// Reads the line back with sscanf. %n stores how many characters were used and is not counted in
// the result, so five fields and an end equal to the size mean that nothing is left over.
void check_event_line(const std::string& line, std::int64_t microseconds, const input_event& event)
{
    long long seconds = 0, fraction = 0;
    unsigned int type = 0, code = 0;
    int value = 0, end = 0;
    const int read = std::sscanf(line.c_str(), "E: %lld.%6lld %4x %4x %d\n%n", &seconds, &fraction, &type, &code,
                                 &value, &end);
    FUZZ_CHECK(read == 5 && static_cast<std::size_t>(end) == line.size(), "an event line");
    // The scan would take ".5" as 5 microseconds, so the width is checked by position: in "E:
    // 1.000005 " the point is at 4 and the space at 4 + 7 = 11.
    FUZZ_CHECK(line.find('.') + 7 == line.find(' ', line.find('.')), "six digits of microseconds");
    FUZZ_CHECK(seconds * 1000000 + fraction == std::max<std::int64_t>(microseconds, 0), "the event's time");
    FUZZ_CHECK(type == event.type && code == event.code && value == event.value, "the event");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::fuzzed_device input = fuzz::read_fuzzed_device(data, size);
    libevdev* evdev = input.evdev.get();
    // The state the device is in when the recording starts.
    for (const fuzz::timed_event& e : input.events) {
        // Only these types hold a state to restore. The values go into libevdev's copy, which is
        // then the reference for both checks below.
        if (e.event.type == EV_KEY || e.event.type == EV_ABS || e.event.type == EV_LED || e.event.type == EV_SW)
            libevdev_set_event_value(evdev, e.event.type, e.event.code, e.event.value);
    }

    // Taken after the events above are applied, so the description and the start state come from
    // the same moment.
    const evemu_device device = evemu_device_of(evdev);
    check_description(read_back(evemu_description(device, "recorded from /dev/input/event0")), evdev);
    check_start_state(evemu_start_state(device), evdev);

    std::int64_t microseconds = 0;
    // The top bit of each gap is its sign and the lower 31 bits its size, so 0x80000005 is -5. The
    // sum itself may stay below 0: gaps of 3, -5 and 4 give 3, -2 and 2, and their lines must say
    // 3, 0 and 2.
    for (const fuzz::timed_event& e : input.events) {
        // A clock set back gives a negative time, which goes as 0.
        microseconds += e.microseconds & 0x80000000u ? -static_cast<std::int64_t>(e.microseconds & 0x7FFFFFFFu)
                                                     : static_cast<std::int64_t>(e.microseconds);
        check_event_line(evemu_event_line(microseconds, e.event), microseconds, e.event);
    }
    return 0;
}
