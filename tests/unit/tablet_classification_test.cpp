#include <gtest/gtest.h>

#include <optional>

#include "tablet_evdev_builder.h"
#include "tabletpc/linux/classification.h"

using namespace tablet_test;
using tabletpc::classify;
using tabletpc::hardware_capabilities;

namespace {

struct classification_case {
    const char* what;
    evdev_spec spec;
    std::optional<TabletDeviceKind> kind;
};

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
        {"tip without direct", with_xy().key(BTN_TOUCH), std::nullopt},
        {"touchpad", with_xy().key(BTN_TOOL_FINGER).key(BTN_TOUCH), std::nullopt},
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
        EXPECT_EQ(classify(evdev.get()), c.kind) << c.what;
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
