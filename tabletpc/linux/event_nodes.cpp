#include "tabletpc/linux/event_nodes.h"

#include <libudev.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>

namespace tabletpc {

namespace {

struct udev_releaser {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};

template <class T>
using udev_ptr = std::unique_ptr<T, udev_releaser>;

// The input properties by which udev says what a device is.
constexpr const char* k_input_kinds[] = {
    "ID_INPUT_ACCELEROMETER", "ID_INPUT_JOYSTICK",    "ID_INPUT_KEY",         "ID_INPUT_KEYBOARD",
    "ID_INPUT_MOUSE",         "ID_INPUT_POINTINGSTICK", "ID_INPUT_SWITCH",    "ID_INPUT_TABLET",
    "ID_INPUT_TABLET_PAD",    "ID_INPUT_TOUCHPAD",    "ID_INPUT_TOUCHSCREEN", "ID_INPUT_TRACKBALL",
};

std::vector<std::string> input_kinds(udev_device* device)
{
    std::vector<std::string> kinds;
    for (const char* kind : k_input_kinds) {
        const char* value = udev_device_get_property_value(device, kind);
        if (value != nullptr && std::strcmp(value, "1") == 0)
            kinds.push_back(kind);
    }
    return kinds;
}

// The name of the input device above an event node.
std::string device_name(udev_device* node)
{
    udev_device* input = udev_device_get_parent_with_subsystem_devtype(node, "input", nullptr);
    const char* name = input != nullptr ? udev_device_get_sysattr_value(input, "name") : nullptr;
    return name != nullptr ? name : "";
}

udev_facts facts_of(udev_device* node)
{
    udev_facts facts;
    for (udev_device* d = node; d != nullptr && facts.driver.empty(); d = udev_device_get_parent(d)) {
        if (const char* driver = udev_device_get_driver(d))
            facts.driver = driver;
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_device_get_properties_list_entry(node))
    {
        const char* name = udev_list_entry_get_name(entry);
        const char* value = udev_list_entry_get_value(entry);
        if (name != nullptr && std::strncmp(name, "ID_INPUT", 8) == 0)
            facts.input_properties.emplace_back(name, value != nullptr ? value : "");
    }
    std::sort(facts.input_properties.begin(), facts.input_properties.end());
    return facts;
}

}  // namespace

bool could_be_tablet(const std::vector<std::string>& properties)
{
    const auto has = [&](const char* kind) {
        return std::find(properties.begin(), properties.end(), kind) != properties.end();
    };
    if (has("ID_INPUT_TOUCHSCREEN") || (has("ID_INPUT_TABLET") && !has("ID_INPUT_TABLET_PAD")))
        return true;
    for (const char* kind : k_input_kinds) {
        if (has(kind))
            return false;
    }
    return true;
}

int event_number_of(const char* sysname)
{
    constexpr char k_prefix[] = "event";
    constexpr std::size_t k_prefix_length = sizeof k_prefix - 1;
    if (sysname == nullptr || std::strncmp(sysname, k_prefix, k_prefix_length) != 0)
        return -1;
    const char* digits = sysname + k_prefix_length;
    if (*digits == '\0')
        return -1;
    long number = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        number = number * 10 + (*p - '0');
        if (number > 1000000)
            return -1;
    }
    return static_cast<int>(number);
}

std::optional<event_node> event_node_of(udev_device* device)
{
    const int number = event_number_of(udev_device_get_sysname(device));
    const char* devnode = udev_device_get_devnode(device);
    if (number < 0 || devnode == nullptr)
        return std::nullopt;
    return event_node{devnode, number, device_name(device), could_be_tablet(input_kinds(device)), facts_of(device)};
}

std::optional<std::vector<event_node>> list_event_nodes(std::ostream& diagnostics)
{
    std::vector<event_node> nodes;
    udev_ptr<udev> context(udev_new());
    if (!context) {
        diagnostics << "inkprobe: cannot list input devices: udev is not available" << std::endl;
        return std::nullopt;
    }
    udev_ptr<udev_enumerate> enumeration(udev_enumerate_new(context.get()));
    if (!enumeration || udev_enumerate_add_match_subsystem(enumeration.get(), "input") < 0) {
        diagnostics << "inkprobe: cannot list input devices: udev is not available" << std::endl;
        return std::nullopt;
    }
    const int scanned = udev_enumerate_scan_devices(enumeration.get());
    if (scanned < 0) {
        diagnostics << "inkprobe: cannot list input devices: " << std::strerror(-scanned) << std::endl;
        return std::nullopt;
    }

    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get()))
    {
        udev_ptr<udev_device> device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (!device)
            continue;
        if (std::optional<event_node> node = event_node_of(device.get()))
            nodes.push_back(std::move(*node));
    }
    std::sort(nodes.begin(), nodes.end(),
              [](const event_node& a, const event_node& b) { return a.event_number < b.event_number; });
    return nodes;
}

}  // namespace tabletpc
