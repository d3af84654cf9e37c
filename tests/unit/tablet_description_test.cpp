/*
 * Checks the full description made from an evdev device: its property list, the source and metrics
 * of properties, the input rectangle, the cursor count and the identity fields. Most tests go
 * through describe(), which builds a device from a spec and returns the description by value, so
 * it outlives the evdev handle it came from. Resolutions are the delicate part, since evdev counts
 * units per millimetre, or per radian for tilt and rotation, while the metrics count per
 * centimetre or per degree.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tablet_evdev_builder.h"
#include "tabletpc/linux/tablet_device.h"

using namespace tablet_test;
using namespace tabletpc;

namespace {

// Every axis and code that feeds a property, so the kind alone decides.
evdev_spec with_every_source()
{
    // The ranges and resolutions differ between most axes, so a property wired to the wrong source
    // shows up in its metrics.
    evdev_spec spec = with_xy();
    spec.axis(ABS_DISTANCE, absinfo(0, 63, 0))
        .axis(ABS_PRESSURE, absinfo(0, 2047, 3))
        .axis(ABS_WHEEL, absinfo(0, 1023, 0))
        .axis(ABS_TILT_X, absinfo(-64, 63, 57))
        .axis(ABS_TILT_Y, absinfo(-64, 63, 57))
        .axis(ABS_Z, absinfo(-900, 899, 287))
        .axis(ABS_MT_SLOT, absinfo(0, 9))
        .axis(ABS_MT_TOUCH_MAJOR, absinfo(0, 255, 4))
        .axis(ABS_MT_TOUCH_MINOR, absinfo(0, 255, 4))
        .axis(ABS_MT_TRACKING_ID, absinfo(0, 65535))
        .msc(MSC_SERIAL);
    return spec;
}

// Keeps the order of the device's list, so the comparisons that use it check order as well as
// content.
std::vector<packet_property> properties_of(const tablet_device& device)
{
    std::vector<packet_property> result;
    for (const supported_property& p : device.properties)
        result.push_back(p.property);
    return result;
}

tablet_device describe(const evdev_spec& spec)
{
    const evdev_ptr evdev = build_evdev(spec);
    std::optional<tablet_device> device = describe_device(evdev.get(), "/dev/input/event7", 7);
    // A fatal ASSERT needs a function returning void, so a missing description is recorded as a
    // failure here and an empty device lets the caller go on.
    EXPECT_TRUE(device.has_value());
    return device.value_or(tablet_device{});
}

}  // namespace

TEST(TabletDescription, KindDecidesKindSpecificProperties)
{
    using p = packet_property;
    // The first three rows share the same sources and differ in kind. Tangent pressure and twist
    // appear for the pen alone; width, height and contact id for touch alone. The bare pen has no
    // MSC_SERIAL, so no serial number either.
    struct {
        const char* what;
        evdev_spec spec;
        std::vector<packet_property> expected;
    } cases[] = {
        {"pen", with_every_source().key(BTN_TOOL_PEN),
         {p::x, p::y, p::z, p::packet_status, p::timer_tick, p::serial_number, p::normal_pressure,
          p::tangent_pressure, p::x_tilt_orientation, p::y_tilt_orientation, p::twist_orientation}},
        {"touch", with_every_source().prop(INPUT_PROP_DIRECT).key(BTN_TOUCH),
         {p::x, p::y, p::z, p::packet_status, p::timer_tick, p::serial_number, p::normal_pressure,
          p::x_tilt_orientation, p::y_tilt_orientation, p::width, p::height, p::device_contact_id}},
        {"mouse", with_every_source().key(BTN_LEFT),
         {p::x, p::y, p::z, p::packet_status, p::timer_tick, p::serial_number, p::normal_pressure,
          p::x_tilt_orientation, p::y_tilt_orientation}},
        {"bare pen: the layer's own two and X, Y", with_xy().key(BTN_TOOL_PEN),
         {p::x, p::y, p::packet_status, p::timer_tick}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(properties_of(describe(c.spec)), c.expected) << c.what;
}

TEST(TabletDescription, PropertySourcesAndMetrics)
{
    // Kept in a named variable because property() returns a pointer that the loop below goes on
    // using.
    const tablet_device pen = describe(with_every_source().key(BTN_TOOL_PEN));
    // An X axis of 10 units per millimetre becomes 100 per centimetre. A tilt of 57 units per
    // radian becomes 57 * pi / 180, about 0.995 per degree. Pressure has no physical unit, so its
    // 3 passes through unchanged. Packet status and timer tick have no event code of their own and
    // are expected under EV_SYN with code 0, the tick counting 1000 per second.
    struct {
        packet_property property;
        unsigned int type, code;
        LONG minimum, maximum;
        PROPERTY_UNITS units;
        float resolution;
    } cases[] = {
        {packet_property::x, EV_ABS, ABS_X, 0, 1000, PROPERTY_UNITS_CENTIMETERS, 100.0f},
        {packet_property::z, EV_ABS, ABS_DISTANCE, 0, 63, PROPERTY_UNITS_DEFAULT, 0.0f},
        {packet_property::packet_status, EV_SYN, 0, 0, 15, PROPERTY_UNITS_DEFAULT, 0.0f},
        {packet_property::timer_tick, EV_SYN, 0, 0, 2147483647, PROPERTY_UNITS_SECONDS, 1000.0f},
        {packet_property::serial_number, EV_MSC, MSC_SERIAL, -2147483647 - 1, 2147483647, PROPERTY_UNITS_DEFAULT,
         0.0f},
        {packet_property::normal_pressure, EV_ABS, ABS_PRESSURE, 0, 2047, PROPERTY_UNITS_DEFAULT, 3.0f},
        {packet_property::tangent_pressure, EV_ABS, ABS_WHEEL, 0, 1023, PROPERTY_UNITS_DEFAULT, 0.0f},
        {packet_property::y_tilt_orientation, EV_ABS, ABS_TILT_Y, -64, 63, PROPERTY_UNITS_DEGREES,
         static_cast<float>(57 * 3.14159265358979323846 / 180)},
        {packet_property::twist_orientation, EV_ABS, ABS_Z, -900, 899, PROPERTY_UNITS_DEGREES,
         static_cast<float>(287 * 3.14159265358979323846 / 180)},
    };
    for (const auto& c : cases) {
        const supported_property* found = pen.property(c.property);
        // Stops the test before the null pointer would be used; the number shown is the
        // enumerator's value.
        ASSERT_NE(found, nullptr) << static_cast<int>(c.property);
        EXPECT_EQ(found->guid, guid_of(c.property));
        EXPECT_EQ(found->source_type, c.type) << static_cast<int>(c.property);
        EXPECT_EQ(found->source_code, c.code) << static_cast<int>(c.property);
        EXPECT_EQ(found->metrics.nLogicalMin, c.minimum) << static_cast<int>(c.property);
        EXPECT_EQ(found->metrics.nLogicalMax, c.maximum) << static_cast<int>(c.property);
        EXPECT_EQ(found->metrics.Units, c.units) << static_cast<int>(c.property);
        // Allows for rounding, since the tilt and twist values come from a division by 180.
        EXPECT_FLOAT_EQ(found->metrics.fResolution, c.resolution) << static_cast<int>(c.property);
    }

    const tablet_device touch = describe(with_every_source().prop(INPUT_PROP_DIRECT).key(BTN_TOUCH));
    const supported_property* width = touch.property(packet_property::width);
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->source_code, static_cast<unsigned int>(ABS_MT_TOUCH_MAJOR));
    EXPECT_EQ(width->metrics.Units, PROPERTY_UNITS_CENTIMETERS);
    // 4 units per millimetre times 10 gives 40 per centimetre.
    EXPECT_FLOAT_EQ(width->metrics.fResolution, 40.0f);
    const supported_property* contact = touch.property(packet_property::device_contact_id);
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(contact->source_code, static_cast<unsigned int>(ABS_MT_TRACKING_ID));
    EXPECT_EQ(contact->metrics.nLogicalMax, 65535);
}

TEST(TabletDescription, NegativeResolutionCountsAsNoneOnEveryAxis)
{
    // ABS_Y and the rest carry a negative resolution too, so a check made for X alone would not be
    // enough.
    evdev_spec spec;
    spec.axis(ABS_X, absinfo(0, 1000, -10))
        .axis(ABS_Y, absinfo(0, 500, -10))
        .axis(ABS_PRESSURE, absinfo(0, 2047, -3))
        .axis(ABS_TILT_X, absinfo(-64, 63, -57))
        .key(BTN_TOOL_PEN);
    const tablet_device pen = describe(spec);
    for (const supported_property& p : pen.properties) {
        // The timer tick is not an axis and rightly keeps its unit of seconds and its resolution
        // of 1000.
        if (p.source_type != EV_ABS)
            continue;
        EXPECT_EQ(p.metrics.Units, PROPERTY_UNITS_DEFAULT) << p.source_code;
        EXPECT_EQ(p.metrics.fResolution, 0.0f) << p.source_code;
    }
    // A bad resolution costs the property its scale, not its place in the list.
    EXPECT_NE(pen.property(packet_property::normal_pressure), nullptr);
    // With no usable resolution the span of 1000 is taken as it stands; scaling by 10 units per
    // millimetre would have given 10000.
    EXPECT_EQ(pen.maximum_input_rectangle.right, 1000) << "device units";
    EXPECT_EQ(pen.maximum_input_rectangle.bottom, 500);
}

TEST(TabletDescription, IdentityRectangleAndCursors)
{
    evdev_spec spec;
    spec.name = "Wacom Intuos5 touch M Pen";
    spec.id = {BUS_USB, 0x056A, 0x0027, 0x0000};
    // Rectangle sides are in hundredths of a millimetre: 44704 / 200 is 223.52 mm, hence 22352,
    // and 27940 / 200 is 139.7 mm, hence 13970.
    spec.axis(ABS_X, absinfo(0, 44704, 200)).axis(ABS_Y, absinfo(0, 27940, 200)).key(BTN_TOOL_PEN).key(BTN_TOUCH);
    const tablet_device pen = describe(spec);
    EXPECT_EQ(pen.devnode, "/dev/input/event7");
    EXPECT_EQ(pen.event_number, 7);
    EXPECT_EQ(pen.name, "Wacom Intuos5 touch M Pen");
    EXPECT_EQ(pen.id.vendor, 0x056A);
    EXPECT_EQ(pen.kind, TDK_Pen);
    const RECT r = pen.maximum_input_rectangle;
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 22352);
    EXPECT_EQ(r.bottom, 13970);
    EXPECT_FALSE(pen.multi_touch);
    // A device without ABS_MT_SLOT is not multi-touch and still counts one cursor.
    EXPECT_EQ(pen.maximum_cursors, 1u);
    EXPECT_TRUE(pen.has_key(BTN_TOUCH));
    EXPECT_FALSE(pen.has_key(BTN_STYLUS));
    ASSERT_EQ(pen.axes.size(), 2u);
    EXPECT_EQ(pen.axis(ABS_Y)->info.maximum, 27940);
    // Asking for an axis the device lacks gives null, so callers must test the result before using
    // it.
    EXPECT_EQ(pen.axis(ABS_PRESSURE), nullptr);

    // A minimum off zero: the rectangle measures from it.
    const tablet_device shifted = describe(evdev_spec()
                                               .axis(ABS_X, absinfo(-100, 900, 10))
                                               .axis(ABS_Y, absinfo(50, 550, 0))
                                               .key(BTN_TOOL_PEN));
    // X spans 900 - (-100) = 1000 units at 10 per millimetre, which is 100 mm or 10000. Y has
    // resolution 0, so its span 550 - 50 = 500 stays in device units.
    EXPECT_EQ(shifted.maximum_input_rectangle.right, 10000);
    EXPECT_EQ(shifted.maximum_input_rectangle.bottom, 500);

    struct {
        int slot_maximum;
        ULONG cursors;
    } slots[] = {{9, 10}, {0, 1}, {-5, 1}, {2147483647, 2147483648u}};
    for (const auto& s : slots) {
        // Built anew for each row, so a changed maximum does not carry over to the next.
        // describe() cannot be used, as it offers no chance to alter the device in between.
        const evdev_ptr evdev =
            build_evdev(with_xy().prop(INPUT_PROP_DIRECT).key(BTN_TOUCH).axis(ABS_MT_SLOT, absinfo(0, 9)));
        // Only the reported range changes; libevdev keeps its ten slots.
        libevdev_set_abs_maximum(evdev.get(), ABS_MT_SLOT, s.slot_maximum);
        const std::optional<tablet_device> touch = describe_device(evdev.get(), "/dev/input/event1", 1);
        ASSERT_TRUE(touch.has_value());
        EXPECT_TRUE(touch->multi_touch);
        EXPECT_EQ(touch->maximum_cursors, s.cursors) << s.slot_maximum;
    }
}

TEST(TabletDescription, NonTabletsAreNotDescribed)
{
    // Stylus and pad buttons without a tip or pen tool classify as no tablet, and the description
    // must then be empty rather than partly filled.
    const evdev_ptr pad = build_evdev(with_xy().key(BTN_0).key(BTN_STYLUS));
    EXPECT_FALSE(describe_device(pad.get(), "/dev/input/event1", 1).has_value());
}
