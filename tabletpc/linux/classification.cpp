#include "tabletpc/linux/classification.h"

#include <libevdev/libevdev.h>

namespace tabletpc {

namespace {

bool has_key(const libevdev* evdev, unsigned int code) { return libevdev_has_event_code(evdev, EV_KEY, code) != 0; }

bool has_abs(const libevdev* evdev, unsigned int code) { return libevdev_has_event_code(evdev, EV_ABS, code) != 0; }

bool has_key_in(const libevdev* evdev, unsigned int first, unsigned int last)
{
    for (unsigned int code = first; code <= last; ++code) {
        if (has_key(evdev, code))
            return true;
    }
    return false;
}

// Escape, the digits and the first two letter rows, as udev asks of a
// keyboard.
bool is_keyboard(const libevdev* evdev)
{
    for (unsigned int code = KEY_ESC; code <= KEY_D; ++code) {
        if (!has_key(evdev, code))
            return false;
    }
    return true;
}

bool is_pad(const libevdev* evdev, const udev_facts& udev)
{
    if (udev_says(udev, "ID_INPUT_TABLET_PAD"))
        return true;
    // Wacom's pads announce a stylus button and a position they never move.
    return has_abs(evdev, ABS_X) && has_abs(evdev, ABS_Y) && !has_key(evdev, BTN_TOUCH) &&
           (has_key(evdev, BTN_0) || has_key(evdev, BTN_STYLUS));
}

}  // namespace

bool udev_says(const udev_facts& udev, const char* name)
{
    for (const auto& [property, value] : udev.input_properties) {
        if (property == name)
            return value == "1";
    }
    return false;
}

std::optional<TabletDeviceKind> classify(const libevdev* evdev, const udev_facts& udev)
{
    if (!has_abs(evdev, ABS_X) || !has_abs(evdev, ABS_Y))
        return std::nullopt;
    if (has_key(evdev, BTN_TOOL_PEN) || (has_key(evdev, BTN_STYLUS) && has_key(evdev, BTN_TOUCH)))
        return TDK_Pen;
    if (has_key(evdev, BTN_TOUCH)) {
        if (libevdev_has_property(evdev, INPUT_PROP_DIRECT))
            return TDK_Touch;
        // Older touch screen drivers do not set INPUT_PROP_DIRECT; a touchpad
        // announces BTN_TOOL_FINGER, unless udev knows better.
        if (!has_key(evdev, BTN_TOOL_FINGER) || udev_says(udev, "ID_INPUT_TOUCHSCREEN"))
            return TDK_Touch;
    }
    if (has_key(evdev, BTN_TOOL_FINGER))
        return std::nullopt;  // a touchpad moves the pointer; it is no tablet
    if (has_key(evdev, BTN_LEFT) && !has_key(evdev, BTN_STYLUS) && !has_key(evdev, BTN_0))
        return TDK_Mouse;  // an absolute pointer, such as a virtual machine's tablet
    return std::nullopt;
}

std::string what_it_is_instead(const libevdev* evdev, const udev_facts& udev)
{
    if (libevdev_has_property(evdev, INPUT_PROP_ACCELEROMETER))
        return "an accelerometer (it senses how the device is held; no pen or touch position)";
    if (is_pad(evdev, udev))
        return "a pad (buttons, ring or strip; no pen or touch position)";
    if (!has_abs(evdev, ABS_X) || !has_abs(evdev, ABS_Y)) {
        if (has_abs(evdev, ABS_MT_POSITION_X) && has_abs(evdev, ABS_MT_POSITION_Y))
            return "other (multi-touch positions without the ABS_X and ABS_Y a tablet needs)";
        if (libevdev_has_event_code(evdev, EV_REL, REL_X) && libevdev_has_event_code(evdev, EV_REL, REL_Y))
            return "a mouse (relative motion, no absolute position)";
        if (is_keyboard(evdev))
            return "a keyboard (keys, no position)";
        if (libevdev_has_event_type(evdev, EV_KEY) && has_key_in(evdev, 0, KEY_MAX))
            return "other (keys or buttons only, such as power or volume; no position)";
        if (libevdev_has_event_type(evdev, EV_SW))
            return "other (switches only, such as a lid or a jack; no position)";
        return "other (no ABS_X and ABS_Y position)";
    }
    if (has_key(evdev, BTN_TOOL_FINGER))
        return "a touchpad (BTN_TOOL_FINGER without INPUT_PROP_DIRECT, and udev does not call it a touch screen)";
    if (has_key_in(evdev, BTN_JOYSTICK, BTN_DIGI - 1) || has_key_in(evdev, BTN_TRIGGER_HAPPY, BTN_TRIGGER_HAPPY40))
        return "a joystick or game controller (no pen, touch tip or pointer button)";
    return "other (a position, but no pen tool (BTN_TOOL_PEN), touch tip (BTN_TOUCH) or pointer button (BTN_LEFT))";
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
