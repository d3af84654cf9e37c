#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>

#include "doubles/umockdev_child.h"
#include "tabletpc/linux/evdev_device.h"
#include "tabletpc/linux/tablet_device.h"

using namespace tabletpc;

namespace {

input_absinfo slots_up_to(int maximum)
{
    input_absinfo info{};
    info.maximum = maximum;
    return info;
}

// A touch screen whose ABS_MT_SLOT maximum is `maximum`.
std::string touch_with_slots_up_to(long long maximum)
{
    return "N: Slots To " + std::to_string(maximum) +
           "\nI: 0003 1234 5678 0001\nP: 02\nB: 03 03 00 00 00 00 80 60 02\n"
           "A: 00 0 1000 0 0 10\nA: 01 0 1000 0 0 10\nA: 2f 0 " +
           std::to_string(maximum) + " 0 0 0\nA: 35 0 1000 0 0 10\nA: 36 0 1000 0 0 10\nA: 39 0 65535 0 0 0\n";
}

}  // namespace

TEST(EvdevDevice, SlotRangesTheKernelCannotReport)
{
    struct {
        int maximum;
        bool possible;
    } cases[] = {
        {0, true},      {9, true},      {1023, true},    {1024, false},
        {600000, false}, {-1, false},   {INT_MAX, false}, {INT_MIN, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slot_range_problem(slots_up_to(c.maximum)).empty(), c.possible) << c.maximum;
    EXPECT_EQ(slot_range_problem(slots_up_to(600000)),
              "ABS_MT_SLOT maximum 600000 is beyond what the kernel can report (0 to 1023)");
}

// libevdev is never given such a node: with 600000 slots it overflows its
// stack while reading the description, with a negative count it fails.
// The device is left out with one line, the others are listed.
TEST(EvdevDevice, AnAbsurdSlotRangeLeavesOnlyThatDeviceOut)
{
    const long long maxima[] = {600000, -1, INT_MAX, INT_MIN};
    if (!doubles::under_umockdev()) {
        std::vector<doubles::umockdev_device> devices = {{"devices/wacom-intuos5-pen.evemu", 3, ""}};
        for (int i = 0; i < 4; ++i)
            devices.push_back({touch_with_slots_up_to(maxima[i]), 4 + i, ""});
        return doubles::run_under_umockdev(devices);
    }
    std::ostringstream diagnostics;
    const std::vector<tablet_device> tablets = discover_tablets(diagnostics);
    ASSERT_EQ(tablets.size(), 1u) << diagnostics.str();
    EXPECT_EQ(tablets[0].name, "Wacom Intuos5 touch M Pen");
    std::string expected;
    for (int i = 0; i < 4; ++i) {
        const std::string maximum = std::to_string(maxima[i]);
        expected += "inkprobe: cannot read /dev/input/event" + std::to_string(4 + i) + ": \"Slots To " + maximum +
                    "\": ABS_MT_SLOT maximum " + maximum + " is beyond what the kernel can report (0 to 1023)\n";
    }
    EXPECT_EQ(diagnostics.str(), expected);
}

// libevdev's complaints quote the device name: they come escaped, in
// inkprobe's own lines, once per node and kind however often the node is read.
TEST(EvdevDevice, LibevdevLogIsEscapedAndToldOnce)
{
    if (!doubles::under_umockdev())
        return doubles::run_under_umockdev({{"crafted/hostile-touch.evemu", 0, ""}});
    std::ostringstream diagnostics;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(describe_node("/dev/input/event0", 0, diagnostics).has_value()) << diagnostics.str();
    EXPECT_EQ(diagnostics.str(),
              "inkprobe: /dev/input/event0: libevdev: BUG: Device \"Hostile\\x1b[2J\\x1b]52;c;aGk=\\x07 "
              "Touch\\x07\\u202e hcuoT\" has invalid ABS_MT_TRACKING_ID range\n");
}
