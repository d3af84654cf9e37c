// Builds a tablet's description from what libevdev read from its node.
#include <libevdev/libevdev.h>

#include <algorithm>
#include <limits>

#include "tabletpc/linux/classification.h"
#include "tabletpc/linux/ink_units.h"
#include "tabletpc/linux/property_sources.h"
#include "tabletpc/linux/tablet_device.h"

namespace tabletpc {

namespace {

ULONG slot_count(const input_absinfo& slots)
{
    // A nonsensical range still leaves the device one cursor.
    const long long count = static_cast<long long>(slots.maximum) + 1;
    return count < 1 ? 1 : static_cast<ULONG>(count);
}

}  // namespace

const device_axis* tablet_device::axis(unsigned int code) const
{
    for (const device_axis& a : axes) {
        if (a.code == code)
            return &a;
    }
    return nullptr;
}

const supported_property* tablet_device::property(packet_property which) const
{
    for (const supported_property& p : properties) {
        if (p.property == which)
            return &p;
    }
    return nullptr;
}

bool tablet_device::has_key(unsigned int code) const { return std::binary_search(keys.begin(), keys.end(), code); }

std::optional<tablet_device> describe_device(const libevdev* evdev, std::string devnode, int event_number,
                                            const udev_facts& udev)
{
    const std::optional<TabletDeviceKind> kind = classify(evdev, udev);
    if (!kind)
        return std::nullopt;

    tablet_device device;
    device.devnode = std::move(devnode);
    device.event_number = event_number;
    device.udev = udev;
    const char* name = libevdev_get_name(evdev);
    device.name = name != nullptr ? name : "";
    const char* phys = libevdev_get_phys(evdev);
    device.phys = phys != nullptr ? phys : "";
    const char* uniq = libevdev_get_uniq(evdev);
    device.uniq = uniq != nullptr ? uniq : "";
    device.id.bustype = static_cast<std::uint16_t>(libevdev_get_id_bustype(evdev));
    device.id.vendor = static_cast<std::uint16_t>(libevdev_get_id_vendor(evdev));
    device.id.product = static_cast<std::uint16_t>(libevdev_get_id_product(evdev));
    device.id.version = static_cast<std::uint16_t>(libevdev_get_id_version(evdev));
    device.kind = *kind;
    device.capabilities = hardware_capabilities(evdev, *kind);

    for (unsigned int code = 0; code <= ABS_MAX; ++code) {
        if (libevdev_has_event_code(evdev, EV_ABS, code))
            device.axes.push_back({code, *libevdev_get_abs_info(evdev, code)});
    }
    for (unsigned int code = 0; code <= KEY_MAX; ++code) {
        if (libevdev_has_event_code(evdev, EV_KEY, code))
            device.keys.push_back(code);
    }

    const input_absinfo& x = device.axis(ABS_X)->info;
    const input_absinfo& y = device.axis(ABS_Y)->info;
    device.maximum_input_rectangle = {0, 0, to_ink_units(x.maximum, x), to_ink_units(y.maximum, y)};

    if (const device_axis* slots = device.axis(ABS_MT_SLOT)) {
        device.multi_touch = true;
        device.maximum_cursors = slot_count(slots->info);
    }
    device.properties = supported_properties(evdev, *kind);
    return device;
}

}  // namespace tabletpc
