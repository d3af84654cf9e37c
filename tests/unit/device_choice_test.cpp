#include <gtest/gtest.h>

#include <map>

#include "app/device_choice.h"

namespace {

report::inventory_tablet tablet(LONG index, const char* node, const char* name)
{
    report::inventory_tablet t{index, {}, TDK_Pen, {}, {}};
    t.name.device = name;
    t.name.shown = std::wstring(name, name + std::char_traits<char>::length(name));
    if (node != nullptr) {
        t.identity = report::device_identity{};
        t.identity->name = name;
        t.identity->node = node;
    }
    return t;
}

// The links of a /dev as udev makes them, and a few of the user's own.
const std::map<std::string, std::string> k_links = {
    {"/dev/input/by-id/usb-Wacom_Co._Ltd._Intuos5_touch_M-event-stylus", "../event3"},
    {"/dev/input/by-path/pci-0000:00:14.0-usb-0:1:1.0-event-stylus", "../event3"},
    {"/tmp/pen", "/dev/input/by-id/usb-Wacom_Co._Ltd._Intuos5_touch_M-event-stylus"},
    {"/tmp/loop-a", "loop-b"},
    {"/tmp/loop-b", "loop-a"},
    {"/dev/input/event9", "/dev/pts/4"},  // an emulated node
};

std::optional<std::string> fake_links(const std::string& path)
{
    const auto found = k_links.find(path);
    return found == k_links.end() ? std::nullopt : std::optional<std::string>(found->second);
}

}  // namespace

TEST(DeviceChoice, ByNodeLinkOrName)
{
    std::vector<report::inventory_tablet> tablets;
    tablets.push_back(tablet(0, "/dev/input/event3", "Wacom Intuos5 touch M Pen"));
    tablets.push_back(tablet(1, "/dev/input/event4", "Wacom Intuos5 touch M Finger"));
    tablets.push_back(tablet(2, "/dev/input/event9", "Wacom Cintiq Pro 16 Pen"));
    tablets.push_back(tablet(3, "/dev/input/event12", "HUION PenTablet Pen"));
    struct {
        const char* wanted;
        std::vector<LONG> named;
    } cases[] = {
        {"/dev/input/event9", {2}},
        {"/dev/input//event9", {2}},
        {"/dev/input/../input/./event12", {3}},
        {"/dev/input/by-id/usb-Wacom_Co._Ltd._Intuos5_touch_M-event-stylus", {0}},
        {"/dev/input/by-path/pci-0000:00:14.0-usb-0:1:1.0-event-stylus", {0}},
        {"/tmp/pen", {0}},                       // a link to a link
        {"/dev/input/event1", {}},               // no tablet (a keyboard, say)
        {"/tmp/loop-a", {}},                     // links that never end
        {"cintiq", {2}},
        {"HUION", {3}},
        {"touch m", {0, 1}},
        {"Pen", {0, 2, 3}},
        {"event3", {}},                          // a name part, not a node
        {"Wacom Intuos5 touch M Pen ", {}},
    };
    for (const auto& c : cases) {
        std::vector<LONG> named;
        for (const report::inventory_tablet* t : TabletsNamed(c.wanted, tablets, fake_links))
            named.push_back(t->index);
        EXPECT_EQ(named, c.named) << c.wanted;
    }
}

TEST(DeviceChoice, OneTabletOrTheCandidates)
{
    std::vector<report::inventory_tablet> tablets;
    tablets.push_back(tablet(0, "/dev/input/event3", "Wacom Intuos5 touch M Pen"));
    tablets.push_back(tablet(1, "/dev/input/event4", "Wacom Intuos5 touch M Finger"));
    tablets.push_back(tablet(2, nullptr, "Tablet \\x1b[31m"));  // as the inventory shows it; no node known
    std::string problem;
    EXPECT_EQ(ChooseDevice("finger", tablets, problem, fake_links), std::optional<LONG>(1));
    EXPECT_EQ(problem, "");

    EXPECT_FALSE(ChooseDevice("touch", tablets, problem, fake_links));
    EXPECT_EQ(problem, "inkprobe: --device 'touch': 2 listed tablets have it in their names; name one of them:\n"
                       "  0  /dev/input/event3  Wacom Intuos5 touch M Pen\n"
                       "  1  /dev/input/event4  Wacom Intuos5 touch M Finger\n");

    EXPECT_FALSE(ChooseDevice("/dev/input/event5\x1b", tablets, problem, fake_links));
    EXPECT_EQ(problem, "inkprobe: --device '/dev/input/event5\\x1b': no listed tablet is read from that node; the "
                       "tablets are:\n"
                       "  0  /dev/input/event3  Wacom Intuos5 touch M Pen\n"
                       "  1  /dev/input/event4  Wacom Intuos5 touch M Finger\n"
                       "  2  -  Tablet \\x1b[31m\n");

    EXPECT_FALSE(ChooseDevice("Cintiq", {}, problem, fake_links));
    EXPECT_EQ(problem, "inkprobe: --device 'Cintiq': no listed tablet has it in its name; no tablet is listed\n");
}
