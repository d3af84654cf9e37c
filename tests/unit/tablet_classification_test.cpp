#include <gtest/gtest.h>

#include <optional>

#include "tablet_evdev_builder.h"
#include "tabletpc/linux/classification.h"

using namespace tablet_test;
using tabletpc::classify;
using tabletpc::hardware_capabilities;
using tabletpc::udev_facts;
using tabletpc::what_it_is_instead;

namespace {

struct classification_case {
    const char* what;
    evdev_spec spec;
    std::optional<TabletDeviceKind> kind;
    udev_facts udev = {};
};

// What a hwdb entry sets for a touch screen whose driver does not say so.
const udev_facts k_udev_touch_screen{"", {{"ID_INPUT", "1"}, {"ID_INPUT_TOUCHSCREEN", "1"}}};

evdev_spec keyboard()
{
    evdev_spec spec;
    for (unsigned int code = KEY_ESC; code <= KEY_SPACE; ++code)
        spec.key(code);
    return spec;
}

}  // namespace

TEST(TabletClassification, FollowsTheRulesInOrder)
{
    const classification_case cases[] = {
        {"pen tool", with_xy().key(BTN_TOOL_PEN), TDK_Pen},
        {"stylus with tip, no pen tool", with_xy().key(BTN_STYLUS).key(BTN_TOUCH), TDK_Pen},
        {"pen before touch screen", with_xy().prop(INPUT_PROP_DIRECT).key(BTN_TOUCH).key(BTN_TOOL_PEN), TDK_Pen},
        {"stylus button alone (a pad)", with_xy().key(BTN_STYLUS).key(BTN_0), std::nullopt},
        {"direct with tip", with_xy().prop(INPUT_PROP_DIRECT).key(BTN_TOUCH), TDK_Touch},
        {"touch screen before touchpad",
         with_xy().prop(INPUT_PROP_DIRECT).key(BTN_TOUCH).key(BTN_TOOL_FINGER), TDK_Touch},
        {"direct without tip", with_xy().prop(INPUT_PROP_DIRECT).key(BTN_LEFT), TDK_Mouse},
        {"tip without direct or finger tool (an older touch screen driver)", with_xy().key(BTN_TOUCH), TDK_Touch},
        {"multi-touch tip without direct or finger tool",
         with_xy().key(BTN_TOUCH).axis(ABS_MT_SLOT, absinfo(0, 9)).axis(ABS_MT_POSITION_X, absinfo(0, 1000))
             .axis(ABS_MT_POSITION_Y, absinfo(0, 500)).axis(ABS_MT_TRACKING_ID, absinfo(0, 65535)),
         TDK_Touch},
        {"touchpad", with_xy().key(BTN_TOOL_FINGER).key(BTN_TOUCH), std::nullopt},
        {"finger tool, but udev calls it a touch screen", with_xy().key(BTN_TOOL_FINGER).key(BTN_TOUCH), TDK_Touch,
         k_udev_touch_screen},
        {"udev's touch screen needs a tip", with_xy().key(BTN_TOOL_FINGER), std::nullopt, k_udev_touch_screen},
        {"udev's word is 1", with_xy().key(BTN_TOOL_FINGER).key(BTN_TOUCH), std::nullopt,
         {"", {{"ID_INPUT_TOUCHSCREEN", "0"}}}},
        {"a pen stays a pen whatever udev says", with_xy().key(BTN_TOOL_PEN).key(BTN_TOUCH), TDK_Pen,
         k_udev_touch_screen},
        {"clickpad: touchpad before mouse", with_xy().key(BTN_TOOL_FINGER).key(BTN_LEFT), std::nullopt},
        {"absolute pointer", with_xy().key(BTN_LEFT).key(BTN_RIGHT), TDK_Mouse},
        {"left button with stylus", with_xy().key(BTN_LEFT).key(BTN_STYLUS), std::nullopt},
        {"left button with pad buttons", with_xy().key(BTN_LEFT).key(BTN_0), std::nullopt},
        {"axes only", with_xy(), std::nullopt},
        {"pen without ABS_Y", evdev_spec().axis(ABS_X, absinfo(0, 10)).key(BTN_TOOL_PEN), std::nullopt},
        {"pen without ABS_X", evdev_spec().axis(ABS_Y, absinfo(0, 10)).key(BTN_TOOL_PEN), std::nullopt},
        {"keyboard", evdev_spec().key(KEY_A).key(KEY_B), std::nullopt},
    };
    for (const classification_case& c : cases) {
        const evdev_ptr evdev = build_evdev(c.spec);
        EXPECT_EQ(classify(evdev.get(), c.udev), c.kind) << c.what;
    }
}

// Each node that is no tablet is told for what it is instead; a kind of
// node the rules do not know is "other", with what it lacks.
TEST(TabletClassification, WhatANodeThatIsNoTabletIsInstead)
{
    const char* const pad = "a pad (buttons, ring or strip; no pen or touch position)";
    const char* const touchpad =
        "a touchpad (BTN_TOOL_FINGER without INPUT_PROP_DIRECT, and udev does not call it a touch screen)";
    const struct {
        const char* what;
        evdev_spec spec;
        const char* account;
        udev_facts udev = {};
    } cases[] = {
        {"Wacom pad: stylus button and buttons", with_xy().key(BTN_STYLUS).key(BTN_0).key(BTN_1), pad},
        {"pad with a stylus button alone", with_xy().key(BTN_STYLUS), pad},
        {"pad buttons without a position, as udev names it", evdev_spec().key(BTN_0).key(BTN_1), pad,
         {"", {{"ID_INPUT_TABLET", "1"}, {"ID_INPUT_TABLET_PAD", "1"}}}},
        {"touchpad", with_xy().key(BTN_TOOL_FINGER).key(BTN_TOUCH), touchpad},
        {"clickpad", with_xy().key(BTN_TOOL_FINGER).key(BTN_LEFT).prop(INPUT_PROP_POINTER), touchpad},
        {"keyboard", keyboard(), "a keyboard (keys, no position)"},
        {"relative mouse", evdev_spec().key(BTN_LEFT).key(BTN_RIGHT).rel(REL_X).rel(REL_Y),
         "a mouse (relative motion, no absolute position)"},
        {"power button", evdev_spec().key(KEY_POWER),
         "other (keys or buttons only, such as power or volume; no position)"},
        {"letters without the whole first rows", evdev_spec().key(KEY_A).key(KEY_B),
         "other (keys or buttons only, such as power or volume; no position)"},
        {"multi-touch positions only",
         evdev_spec().key(BTN_TOUCH).axis(ABS_MT_POSITION_X, absinfo(0, 100)).axis(ABS_MT_POSITION_Y, absinfo(0, 100)),
         "other (multi-touch positions without the ABS_X and ABS_Y a tablet needs)"},
        {"accelerometer", with_xy().axis(ABS_Z, absinfo(-512, 512)).prop(INPUT_PROP_ACCELEROMETER),
         "an accelerometer (it senses how the device is held; no pen or touch position)"},
        {"game pad", with_xy().key(BTN_SOUTH).key(BTN_EAST), "a joystick or game controller (no pen, touch tip or pointer button)"},
        {"position alone", with_xy(),
         "other (a position, but no pen tool (BTN_TOOL_PEN), touch tip (BTN_TOUCH) or pointer button (BTN_LEFT))"},
        {"nothing at all", evdev_spec(), "other (no ABS_X and ABS_Y position)"},
        {"switch", evdev_spec().sw(SW_LID), "other (switches only, such as a lid or a jack; no position)"},
    };
    for (const auto& c : cases) {
        const evdev_ptr evdev = build_evdev(c.spec);
        ASSERT_EQ(classify(evdev.get(), c.udev), std::nullopt) << c.what;
        EXPECT_EQ(what_it_is_instead(evdev.get(), c.udev), c.account) << c.what;
    }
}

TEST(TabletClassification, CapabilityBits)
{
    struct {
        const char* what;
        evdev_spec spec;
        TabletDeviceKind kind;
        std::uint32_t bits;
    } cases[] = {
        {"display pen with serial", with_xy().prop(INPUT_PROP_DIRECT).key(BTN_TOOL_PEN).msc(MSC_SERIAL), TDK_Pen,
         THWC_Integrated | THWC_HardProximity | THWC_CursorsHavePhysicalIds},
        {"touch screen", with_xy().prop(INPUT_PROP_DIRECT).key(BTN_TOUCH), TDK_Touch,
         THWC_Integrated | THWC_CursorMustTouch},
        {"stylus without pen tool", with_xy().key(BTN_STYLUS).key(BTN_TOUCH), TDK_Pen, 0},
        {"scan codes are no serial", with_xy().key(BTN_TOOL_PEN).msc(MSC_SCAN), TDK_Pen, THWC_HardProximity},
        {"pointer with serial", with_xy().key(BTN_LEFT).msc(MSC_SERIAL), TDK_Mouse, THWC_CursorsHavePhysicalIds},
    };
    for (const auto& c : cases) {
        const evdev_ptr evdev = build_evdev(c.spec);
        EXPECT_EQ(hardware_capabilities(evdev.get(), c.kind), c.bits) << c.what;
    }
}
