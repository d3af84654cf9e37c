#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "doubles/umockdev_child.h"
#include "tabletpc/linux/event_nodes.h"
#include "tabletpc/linux/tablet_device.h"

using namespace tabletpc;

namespace {

int g_opened_fd = -1;

int fail_with_eacces(const char*)
{
    errno = EACCES;
    return -1;
}

int fail_with_enoent(const char*)
{
    errno = ENOENT;
    return -1;
}

// Not an evdev device: every evdev ioctl fails.
int open_dev_null(const char*)
{
    g_opened_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return g_opened_fd;
}

// Not in the 'input' group: every node refuses, but event4 is gone.
int fail_as_without_the_group(const char* path)
{
    errno = std::string(path) == "/dev/input/event4" ? ENOENT : EACCES;
    return -1;
}

}  // namespace

TEST(TabletDiscovery, UdevPropertiesTellWhichNodesCouldBeTablets)
{
    struct {
        std::vector<std::string> properties;
        bool could_be;
    } cases[] = {
        {{"ID_INPUT_TABLET"}, true},
        {{"ID_INPUT_TOUCHSCREEN"}, true},
        {{}, true},  // udev says nothing of what it is
        {{"ID_INPUT_KEY", "ID_INPUT_TABLET"}, true},
        {{"ID_INPUT_TABLET", "ID_INPUT_TABLET_PAD"}, false},
        {{"ID_INPUT_KEY", "ID_INPUT_KEYBOARD"}, false},
        {{"ID_INPUT_MOUSE"}, false},
        {{"ID_INPUT_TOUCHPAD"}, false},
        {{"ID_INPUT_JOYSTICK"}, false},
        {{"ID_INPUT_SWITCH"}, false},
        {{"ID_INPUT_ACCELEROMETER"}, false},
        {{"ID_INPUT_POINTINGSTICK"}, false},
        {{"ID_INPUT_TRACKBALL"}, false},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& p : c.properties)
            shown += p + " ";
        EXPECT_EQ(could_be_tablet(c.properties), c.could_be) << shown;
    }
}

TEST(TabletDiscovery, UnopenableNodesThatCannotBeTabletsShareOneLinePerReason)
{
    const std::vector<event_node> nodes = {
        {"/dev/input/event0", 0, "AT Translated Set 2 keyboard", false, {}},
        {"/dev/input/event1", 1, "Pen\x1b[2J\xe2\x80\xae", true, {}},
        {"/dev/input/event2", 2, "Power Button", false, {}},
        {"/dev/input/event3", 3, "", true, {}},
        {"/dev/input/event4", 4, "Gone Mouse", false, {}},
        {"/dev/input/event5", 5, "Logitech Mouse", false, {}},
    };
    std::ostringstream diagnostics;
    EXPECT_TRUE(describe_nodes(nodes, diagnostics, fail_as_without_the_group).empty());
    EXPECT_EQ(diagnostics.str(),
              "inkprobe: cannot open /dev/input/event1 (Pen\\x1b[2J\\u202e): Permission denied (is the user in the "
              "'input' group?)\n"
              "inkprobe: cannot open /dev/input/event3: Permission denied (is the user in the 'input' group?)\n"
              "inkprobe: cannot open 3 input devices that udev says are not tablets: Permission denied (is the user "
              "in the 'input' group?)\n"
              "inkprobe: cannot open 1 input device that udev says is not a tablet: No such file or directory\n"
              "inkprobe: this user may read none of the input devices that could be tablets, so no tablet is listed "
              "until it may: add the user to the 'input' group (sudo usermod -aG input \"$USER\", then log out and "
              "in), or give the seat's user access with a udev rule (TAG+=\"uaccess\")\n"
              "inkprobe: no tablets found among 6 input devices\n");
}

// Every node that opens is accounted for: a tablet by being listed, any
// other with what it is, its name escaped (a pad's, derived from the
// Intuos4's); with no tablet, a last line says how many devices were
// looked at.
TEST(TabletDiscovery, EveryNodeThatIsNoTabletIsSaidOnceWithWhatItIs)
{
    const std::string pad = "N: Pad\x1b]0;owned\x07\xe2\x80\xae\nI: 0003 056a 0027 0110\nP: 00\n"
                            "B: 01 00 00 00 00 00 00 00 00\nB: 01 00 00 00 00 00 00 00 00\nB: 01 00 00 00 00 00 00 00 00\n"
                            "B: 01 00 00 00 00 00 00 00 00\nB: 01 03 00 00 00 00 00 00 00\nB: 01 00 08 00 00 00 00 00 00\n"
                            "B: 03 03 01 00 00 00 00 00 00\nA: 00 0 1 0 0 0\nA: 01 0 1 0 0 0\nA: 08 0 71 0 0 0\n";
    if (!doubles::under_umockdev())
        return doubles::run_under_umockdev({{pad, 2, ""}, {"devices/wacom-intuos5-finger.evemu", 5, ""}});
    std::ostringstream diagnostics;
    EXPECT_TRUE(discover_tablets(diagnostics).empty());
    EXPECT_EQ(diagnostics.str(),
              "inkprobe: /dev/input/event2 (Pad\\x1b]0;owned\\x07\\u202e): a pad (buttons, ring or strip; no pen or "
              "touch position): not a tablet\n"
              "inkprobe: /dev/input/event5 (Wacom Intuos5 touch M Finger): a touchpad (BTN_TOOL_FINGER without "
              "INPUT_PROP_DIRECT, and udev does not call it a touch screen): not a tablet\n"
              "inkprobe: no tablets found among 2 input devices\n");
}

// udev's own word on the node reaches the classification: a touch screen
// that announces BTN_TOOL_FINGER without INPUT_PROP_DIRECT, as a hwdb entry
// names it, is listed as one.
TEST(TabletDiscovery, UdevsTouchScreenIsListedAsOne)
{
    const event_node touch{"/dev/input/event3", 3, "Wacom ISDv4 E6 Finger", true,
                           {"", {{"ID_INPUT", "1"}, {"ID_INPUT_TOUCHSCREEN", "1"}}}};
    if (!doubles::under_umockdev())
        return doubles::run_under_umockdev({{"corpus/wacom-isdv4-e6-finger-without-direct.evemu", 3, ""}});
    for (const bool udev_says_so : {true, false}) {
        event_node node = touch;
        if (!udev_says_so)
            node.udev.input_properties = {{"ID_INPUT", "1"}, {"ID_INPUT_TOUCHPAD", "1"}};
        std::ostringstream diagnostics;
        const std::vector<tablet_device> tablets = describe_nodes({node}, diagnostics);
        ASSERT_EQ(tablets.size(), udev_says_so ? 1u : 0u) << diagnostics.str();
        if (udev_says_so) {
            EXPECT_EQ(tablets[0].kind, TDK_Touch);
            EXPECT_EQ(tablets[0].udev.input_properties, node.udev.input_properties);
            EXPECT_EQ(diagnostics.str(), "");
        } else {
            EXPECT_NE(diagnostics.str().find("event3 (Wacom ISDv4 E6 Finger): a touchpad"), std::string::npos)
                << diagnostics.str();
        }
    }
}

// The hint to get access comes only where access is what is missing.
TEST(TabletDiscovery, AccessHintOnlyWhenNoPossibleTabletMayBeRead)
{
    const auto hinted = [](std::vector<event_node> nodes, node_opener open) {
        std::ostringstream diagnostics;
        describe_nodes(nodes, diagnostics, open);
        return diagnostics.str().find("may read none of the input devices") != std::string::npos;
    };
    const event_node pen{"/dev/input/event4", 4, "Pen", true, {}};
    const event_node keyboard{"/dev/input/event0", 0, "Keyboard", false, {}};
    EXPECT_TRUE(hinted({keyboard, {"/dev/input/event3", 3, "Pen", true, {}}}, fail_with_eacces));
    EXPECT_FALSE(hinted({keyboard}, fail_with_eacces)) << "no tablet there at all";
    EXPECT_FALSE(hinted({}, fail_with_eacces));
    EXPECT_FALSE(hinted({pen}, fail_with_enoent)) << "gone, not forbidden";
    EXPECT_FALSE(hinted({keyboard, pen}, fail_as_without_the_group)) << "event4 is gone (ENOENT)";
    EXPECT_FALSE(hinted({pen}, open_dev_null)) << "opened";
}

TEST(TabletDiscovery, UnreadableNodeIsNamedOnDiagnosticsAndNotListed)
{
    struct {
        const char* devnode;
        node_opener open;
        const char* line;
    } cases[] = {
        {"/dev/input/event5", fail_with_eacces,
         "inkprobe: cannot open /dev/input/event5: Permission denied (is the user in the 'input' group?)\n"},
        {"/dev/input/event6", fail_with_enoent, "inkprobe: cannot open /dev/input/event6: No such file or directory\n"},
        {"/dev/input/event7", open_dev_null,
         "inkprobe: cannot read /dev/input/event7: Inappropriate ioctl for device\n"},
        {"/dev/input/\x1b[2Jevent8", fail_with_enoent,
         "inkprobe: cannot open /dev/input/\\x1b[2Jevent8: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream diagnostics;
        EXPECT_FALSE(describe_node(c.devnode, 5, diagnostics, c.open).has_value()) << c.devnode;
        EXPECT_EQ(diagnostics.str(), c.line);
    }
}

TEST(TabletDiscovery, NodeIsClosedAfterDescribing)
{
    std::ostringstream diagnostics;
    g_opened_fd = -1;
    describe_node("/dev/input/event7", 7, diagnostics, open_dev_null);
    ASSERT_GE(g_opened_fd, 0);
    errno = 0;
    EXPECT_EQ(::fcntl(g_opened_fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(TabletDiscovery, EventNumbersFromDeviceNames)
{
    struct {
        const char* sysname;
        int number;
    } cases[] = {
        {"event0", 0}, {"event12", 12}, {"event191", 191}, {"event", -1},        {"input12", -1},
        {"mouse0", -1}, {"event1a", -1}, {"event-1", -1},  {"event 1", -1},      {nullptr, -1},
        {"event99999999999", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(event_number_of(c.sysname), c.number) << (c.sysname ? c.sysname : "(null)");
}
