// A device and its events, read from a fuzzer's input: the description an
// evdev node would give (name, ids, properties, keys, axes with their
// ranges and values, MSC codes), built into a libevdev by hand, then
// events. fuzz/make_seeds.py writes recordings in this layout.
//
//   u8 flags (bit 0: multi-touch on; bit 1: the events up to the first
//            SYN_REPORT are the state the node is in when opened)
//   u8 properties (bit i: INPUT_PROP i)   u8 MSC codes (bit i: MSC i)
//   u16 bus, vendor, product, version
//   u8 n, n x u16 key code
//   u8 n, n x { u8 axis code, i32 value, minimum, maximum, fuzz, flat, resolution }
//   u8 n, n x u8 desired packet property (a catalogue index; past it, none)
//   u8 n, n name bytes
//   events to the end: { u32 microseconds since the previous, u16 type, u16 code, i32 value }
//
// Numbers are little-endian; an input that ends early reads as zeros.
#pragma once

#include <libevdev/libevdev.h>
#include <linux/input.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fuzz {

class byte_reader {
public:
    byte_reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    template <class T>
    T take()
    {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            if (m_at < m_size)
                value |= static_cast<std::uint64_t>(m_data[m_at]) << (8 * i);
            ++m_at;
        }
        return static_cast<T>(value);
    }
    bool done() const { return m_at >= m_size; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

struct evdev_deleter {
    void operator()(libevdev* evdev) const { libevdev_free(evdev); }
};

struct timed_event {
    std::uint32_t microseconds;  // since the previous event
    input_event event;
};

struct fuzzed_device {
    std::unique_ptr<libevdev, evdev_deleter> evdev;
    bool multi_touch = false;
    bool state_at_open = false;
    std::vector<std::uint8_t> desired;  // catalogue indices
    std::vector<timed_event> events;
};

inline fuzzed_device read_fuzzed_device(const std::uint8_t* data, std::size_t size)
{
    byte_reader in(data, size);
    fuzzed_device d;
    d.evdev.reset(libevdev_new());
    libevdev* evdev = d.evdev.get();
    const auto flags = in.take<std::uint8_t>();
    d.multi_touch = (flags & 1u) != 0;
    d.state_at_open = (flags & 2u) != 0;
    const auto properties = in.take<std::uint8_t>();
    const auto msc = in.take<std::uint8_t>();
    for (unsigned int bit = 0; bit < 8; ++bit) {
        if (properties >> bit & 1u)
            libevdev_enable_property(evdev, bit);
        if (msc >> bit & 1u && bit <= MSC_MAX)
            libevdev_enable_event_code(evdev, EV_MSC, bit, nullptr);
    }
    libevdev_set_id_bustype(evdev, in.take<std::uint16_t>());
    libevdev_set_id_vendor(evdev, in.take<std::uint16_t>());
    libevdev_set_id_product(evdev, in.take<std::uint16_t>());
    libevdev_set_id_version(evdev, in.take<std::uint16_t>());
    for (auto n = in.take<std::uint8_t>(); n > 0; --n)
        libevdev_enable_event_code(evdev, EV_KEY, in.take<std::uint16_t>() % (KEY_MAX + 1), nullptr);
    for (auto n = in.take<std::uint8_t>(); n > 0; --n) {
        const unsigned int code = in.take<std::uint8_t>() % (ABS_MAX + 1);
        input_absinfo info{};
        info.value = in.take<std::int32_t>();
        info.minimum = in.take<std::int32_t>();
        info.maximum = in.take<std::int32_t>();
        info.fuzz = in.take<std::int32_t>();
        info.flat = in.take<std::int32_t>();
        info.resolution = in.take<std::int32_t>();
        // libevdev built by hand allocates every slot the slot axis claims;
        // a few hundred at most, -1 (none) to 298, so no input asks it for
        // gigabytes or a negative count.
        if (code == ABS_MT_SLOT)
            info.maximum = static_cast<int>(static_cast<std::uint32_t>(info.maximum) % 300) - 1;
        // A device has one range per axis; libevdev built by hand does not
        // take a second one for the slots' axis well.
        if (!libevdev_has_event_code(evdev, EV_ABS, code))
            libevdev_enable_event_code(evdev, EV_ABS, code, &info);
    }
    for (auto n = in.take<std::uint8_t>(); n > 0; --n)
        d.desired.push_back(in.take<std::uint8_t>());
    std::string name;
    for (auto n = in.take<std::uint8_t>(); n > 0; --n) {
        const auto c = in.take<char>();
        if (c != '\0')  // a kernel name is a C string
            name += c;
    }
    libevdev_set_name(evdev, name.c_str());
    while (!in.done()) {
        timed_event e{};
        e.microseconds = in.take<std::uint32_t>();
        e.event.type = in.take<std::uint16_t>();
        e.event.code = in.take<std::uint16_t>();
        e.event.value = in.take<std::int32_t>();
        d.events.push_back(e);
    }
    return d;
}

}  // namespace fuzz
