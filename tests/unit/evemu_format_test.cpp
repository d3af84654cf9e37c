#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "recording_format_samples.h"
#include "tabletpc/linux/evemu_format.h"

using namespace recording_test;
using namespace tabletpc;

namespace {

// The lines that describe the device to a program; comments left out.
std::string machine_lines(const std::string& text)
{
    std::istringstream in(text);
    std::string line, kept;
    while (std::getline(in, line)) {
        if (line.rfind('#', 0) != 0)
            kept += line + "\n";
    }
    return kept;
}

std::string repeat(const std::string& line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line;
    return text;
}

}  // namespace

TEST(EvemuFormat, DescriptionLinesAsTheKernelKeepsTheBitmaps)
{
    const std::string empty_key_line = "B: 01 00 00 00 00 00 00 00 00\n";
    // BTN_TOOL_PEN 0x140 and BTN_TOUCH 0x14a, BTN_STYLUS 0x14b: bytes 40 and 41.
    std::string keys = repeat(empty_key_line, 5) + "B: 01 01 0c 00 00 00 00 00 00\n" + repeat(empty_key_line, 6);
    const std::string want = "N: Tablet Pen\n"
                             "I: 0003 056a 0027 0110\n"
                             "P: 02 00 00 00 00 00 00 00\n"
                             "B: 00 1b 00 00 00 00 00 00 00\n" +
                             keys +
                             "B: 03 03 00 00 01 00 00 00 00\n"
                             "B: 04 01 00 00 00 00 00 00 00\n"
                             "A: 00 0 44704 4 0 200\n"
                             "A: 01 0 27940 4 0 200\n"
                             "A: 18 -1023 1023 4 0 0\n";
    EXPECT_EQ(machine_lines(evemu_description(pen(), "")), want);
}

TEST(EvemuFormat, DescriptionCommentsNameTheSourceAndTheCodes)
{
    const std::string text = evemu_description(pen(), "recorded from /dev/input/event3");
    EXPECT_EQ(text.rfind("# EVEMU 1.3\n# recorded from /dev/input/event3\n", 0), 0u) << text;
    for (const char* line : {"# Input device name: \"Tablet Pen\"\n", "#     Event code 330 (BTN_TOUCH)\n",
                             "#     Event code 24 (ABS_PRESSURE)\n#       Value        0\n#       Min      -1023\n",
                             "#   Property type 1 (INPUT_PROP_DIRECT)\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
}

TEST(EvemuFormat, LedAndSwitchStates)
{
    evemu_device d = pen();
    d.codes[EV_LED] = {LED_CAPSL};
    d.leds[LED_CAPSL] = 1;
    d.codes[EV_SW] = {SW_TABLET_MODE};
    d.switches[SW_TABLET_MODE] = 0;
    const std::string lines = machine_lines(evemu_description(d, ""));
    EXPECT_NE(lines.find("B: 05 02 00 00 00 00 00 00 00\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("B: 11 02 00 00 00 00 00 00 00\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("B: 00 3b 00 02 00 00 00 00 00\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("L: 01 1\nS: 01 0\n"), std::string::npos) << lines;
}

TEST(EvemuFormat, EventLines)
{
    expect_event_lines({
        {0, EV_SYN, SYN_REPORT, 0, "E: 0.000000 0000 0000 0\n"},
        {1005000, EV_ABS, ABS_X, 9680, "E: 1.005000 0003 0000 9680\n"},
        {7, EV_ABS, ABS_TILT_X, -20, "E: 0.000007 0003 001a -20\n"},
        {3600000001, EV_KEY, BTN_TOUCH, 1, "E: 3600.000001 0001 014a 1\n"},
        {1, EV_MSC, MSC_SERIAL, -2147483647 - 1, "E: 0.000001 0004 0000 -2147483648\n"},
        {-5, EV_SYN, SYN_REPORT, 0, "E: 0.000000 0000 0000 0\n"},  // never before the start
    }, evemu_event_line);
}

TEST(EvemuFormat, StartStateBringsAReplayToTheDevicesState)
{
    auto touch_screen = [](int current_slot, std::vector<std::map<unsigned int, int>> slots) {
        evemu_device d;
        d.axes[ABS_X] = range(0, 1000);
        d.axes[ABS_MT_SLOT] = range(0, 3);
        d.axes[ABS_MT_POSITION_X] = range(0, 1000);
        d.axes[ABS_MT_TRACKING_ID] = range(0, 65535);
        d.slots = std::move(slots);
        d.current_slot = current_slot;
        return d;
    };
    const std::map<unsigned int, int> empty{{ABS_MT_POSITION_X, 0}, {ABS_MT_TRACKING_ID, -1}};
    const std::map<unsigned int, int> touched{{ABS_MT_POSITION_X, 300}, {ABS_MT_TRACKING_ID, 7}};

    struct row {
        const char* name;
        evemu_device device;
        const char* expected;  // type:code=value, space-separated; SYN_REPORT as "|"
    };
    evemu_device idle = pen();
    idle.axes[ABS_X].value = 0;
    evemu_device in_range = pen();
    in_range.keys_down = {BTN_TOOL_PEN, BTN_STYLUS};
    in_range.axes[ABS_PRESSURE].value = -3;
    evemu_device above_minimum = idle;
    above_minimum.axes[ABS_Y] = range(10, 20, 0, 10);  // a replay starts it at 10 as well
    const row rows[] = {
        {"idle, axes where a replay starts them", idle, ""},
        {"a minimum above zero", above_minimum, ""},
        {"a pen in range with a button held", in_range, "1:320=1 1:331=1 3:0=9600 3:24=-3 |"},
        {"no contact, slot 0", touch_screen(0, {empty, empty}), ""},
        {"a contact in slot 1", touch_screen(1, {empty, touched}), "3:47=1 3:53=300 3:57=7 |"},
        {"a contact in slot 0, at slot 2", touch_screen(2, {touched, empty, empty}), "3:53=300 3:57=7 3:47=2 |"},
        {"no contact, at slot 3", touch_screen(3, {empty, empty, empty, empty}), "3:47=3 |"},
    };
    for (const row& r : rows) {
        std::string words;
        for (const input_event& e : evemu_start_state(r.device)) {
            if (!words.empty())
                words += ' ';
            if (e.type == EV_SYN && e.code == SYN_REPORT)
                words += '|';
            else
                words += std::to_string(e.type) + ":" + std::to_string(e.code) + "=" + std::to_string(e.value);
        }
        EXPECT_EQ(words, r.expected) << r.name;
    }
}
