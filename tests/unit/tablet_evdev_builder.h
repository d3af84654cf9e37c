// Builds libevdev device descriptions in memory, without a device node,
// for tests of the Linux tablet binding.
#pragma once

#include <libevdev/libevdev.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tablet_test {

struct evdev_deleter {
    void operator()(libevdev* evdev) const { libevdev_free(evdev); }
};
using evdev_ptr = std::unique_ptr<libevdev, evdev_deleter>;

inline input_absinfo absinfo(int minimum, int maximum, int resolution = 0)
{
    input_absinfo info{};
    info.minimum = minimum;
    info.maximum = maximum;
    info.resolution = resolution;
    return info;
}

struct evdev_spec {
    std::string name = "test device";
    input_id id{};
    std::vector<unsigned int> props;
    std::vector<unsigned int> keys;
    std::vector<std::pair<unsigned int, input_absinfo>> axes;
    std::vector<unsigned int> misc;
    std::vector<unsigned int> relative;
    std::vector<unsigned int> switches;

    evdev_spec& key(unsigned int code)
    {
        keys.push_back(code);
        return *this;
    }
    evdev_spec& prop(unsigned int code)
    {
        props.push_back(code);
        return *this;
    }
    evdev_spec& axis(unsigned int code, input_absinfo info)
    {
        axes.emplace_back(code, info);
        return *this;
    }
    evdev_spec& msc(unsigned int code)
    {
        misc.push_back(code);
        return *this;
    }
    evdev_spec& rel(unsigned int code)
    {
        relative.push_back(code);
        return *this;
    }
    evdev_spec& sw(unsigned int code)
    {
        switches.push_back(code);
        return *this;
    }
};

// One evdev event as a test writes it down.
struct ev {
    unsigned int type, code;
    int value;
};

// X and Y of 0 to 1000 at 10 units per mm, the least a tablet needs.
inline evdev_spec with_xy()
{
    evdev_spec spec;
    spec.axis(ABS_X, absinfo(0, 1000, 10)).axis(ABS_Y, absinfo(0, 500, 10));
    return spec;
}

inline evdev_ptr build_evdev(const evdev_spec& spec)
{
    evdev_ptr evdev(libevdev_new());
    libevdev_set_name(evdev.get(), spec.name.c_str());
    libevdev_set_id_bustype(evdev.get(), spec.id.bustype);
    libevdev_set_id_vendor(evdev.get(), spec.id.vendor);
    libevdev_set_id_product(evdev.get(), spec.id.product);
    libevdev_set_id_version(evdev.get(), spec.id.version);
    for (unsigned int prop : spec.props)
        libevdev_enable_property(evdev.get(), prop);
    for (unsigned int key : spec.keys)
        libevdev_enable_event_code(evdev.get(), EV_KEY, key, nullptr);
    for (const auto& [code, info] : spec.axes)
        libevdev_enable_event_code(evdev.get(), EV_ABS, code, &info);
    for (unsigned int code : spec.misc)
        libevdev_enable_event_code(evdev.get(), EV_MSC, code, nullptr);
    for (unsigned int code : spec.relative)
        libevdev_enable_event_code(evdev.get(), EV_REL, code, nullptr);
    for (unsigned int code : spec.switches)
        libevdev_enable_event_code(evdev.get(), EV_SW, code, nullptr);
    return evdev;
}

}  // namespace tablet_test
