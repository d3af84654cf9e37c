#include "tabletpc/linux/classification.h"

#include <libevdev/libevdev.h>

namespace tabletpc {

namespace {

bool has_key(const libevdev* evdev, unsigned int code) { return libevdev_has_event_code(evdev, EV_KEY, code) != 0; }

}  // namespace

std::optional<TabletDeviceKind> classify(const libevdev* evdev)
{
    if (!libevdev_has_event_code(evdev, EV_ABS, ABS_X) || !libevdev_has_event_code(evdev, EV_ABS, ABS_Y))
        return std::nullopt;
    if (has_key(evdev, BTN_TOOL_PEN) || (has_key(evdev, BTN_STYLUS) && has_key(evdev, BTN_TOUCH)))
        return TDK_Pen;
    if (libevdev_has_property(evdev, INPUT_PROP_DIRECT) && has_key(evdev, BTN_TOUCH))
        return TDK_Touch;
    if (has_key(evdev, BTN_TOOL_FINGER))
        return std::nullopt;  // a touchpad moves the pointer; it is no tablet
    if (has_key(evdev, BTN_LEFT) && !has_key(evdev, BTN_STYLUS) && !has_key(evdev, BTN_0))
        return TDK_Mouse;  // an absolute pointer, such as a virtual machine's tablet
    return std::nullopt;
}

std::uint32_t hardware_capabilities(const libevdev* evdev, TabletDeviceKind kind)
{
    std::uint32_t capabilities = 0;
    if (libevdev_has_property(evdev, INPUT_PROP_DIRECT))
        capabilities |= THWC_Integrated;
    if (kind == TDK_Touch)
        capabilities |= THWC_CursorMustTouch;
    if (has_key(evdev, BTN_TOOL_PEN))
        capabilities |= THWC_HardProximity;
    if (libevdev_has_event_code(evdev, EV_MSC, MSC_SERIAL))
        capabilities |= THWC_CursorsHavePhysicalIds;
    return capabilities;
}

}  // namespace tabletpc
