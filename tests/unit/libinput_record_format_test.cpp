#include <gtest/gtest.h>

#include <string>

#include "recording_format_samples.h"
#include "tabletpc/linux/libinput_record_format.h"

using namespace recording_test;
using namespace tabletpc;


TEST(LibinputRecordFormat, PathsByExtension)
{
    const std::pair<const char*, bool> rows[] = {
        {"s.yml", true}, {"dir/s.yaml", true}, {"s.evemu", false}, {"yml", false}, {"s.yml.evemu", false}, {"s", false},
    };
    for (const auto& [path, yaml] : rows)
        EXPECT_EQ(is_libinput_record_path(path), yaml) << path;
}

TEST(LibinputRecordFormat, HeaderAndDeviceEntry)
{
    EXPECT_EQ(libinput_record_header(2, "6.1.0-13-amd64"), "# libinput record\n"
                                                           "# written by inkprobe --record\n"
                                                           "version: 1\n"
                                                           "ndevices: 2\n"
                                                           "system:\n"
                                                           "  kernel: \"6.1.0-13-amd64\"\n"
                                                           "devices:\n");
    EXPECT_EQ(libinput_record_device(pen(), "/dev/input/event3", {"ID_INPUT=1", "ID_INPUT_TABLET=1"}),
              "- node: \"/dev/input/event3\"\n"
              "  evdev:\n"
              "    name: \"Tablet\\x0aPen\"\n"
              "    id: [3, 1386, 39, 272]\n"
              "    codes:\n"
              "      0: [0, 3] # EV_SYN\n"
              "      1: [320, 330, 331] # EV_KEY\n"
              "      3: [0, 1, 24] # EV_ABS\n"
              "      4: [0] # EV_MSC\n"
              "    absinfo:\n"
              "      0: [0, 44704, 4, 0, 200]\n"
              "      1: [0, 27940, 4, 0, 200]\n"
              "      24: [-1023, 1023, 4, 0, 0]\n"
              "    properties: [1]\n"
              "  udev:\n"
              "    properties:\n"
              "    - \"ID_INPUT=1\"\n"
              "    - \"ID_INPUT_TABLET=1\"\n"
              "  events:\n");
}

TEST(LibinputRecordFormat, EmptyListsStayLists)
{
    evemu_device bare;
    bare.name = "Bare";
    const std::string text = libinput_record_device(bare, "/dev/input/event0", {});
    for (const char* line : {"    codes:\n    absinfo: {}\n", "    properties: []\n", "  udev:\n    properties: []\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
}

TEST(LibinputRecordFormat, EventLinesAndFrames)
{
    expect_event_lines({
        {0, EV_ABS, ABS_X, 9600, "    - [  0,      0,   3,   0,    9600] # EV_ABS / ABS_X\n"},
        {1007519, EV_KEY, BTN_TOUCH, 1, "    - [  1,   7519,   1, 330,       1] # EV_KEY / BTN_TOUCH\n"},
        {3600000001, EV_MSC, MSC_SERIAL, -2147483647 - 1,
         "    - [3600,      1,   4,   0, -2147483648] # EV_MSC / MSC_SERIAL\n"},
        {5000, EV_SYN, SYN_REPORT, 0, "    - [  0,   5000,   0,   0,       0] # ------------ SYN_REPORT ------------\n"},
        {-5, EV_ABS, ABS_TILT_X, -20, "    - [  0,      0,   3,  26,     -20] # EV_ABS / ABS_TILT_X\n"},  // never before the start
    }, libinput_record_event_line);
    EXPECT_EQ(libinput_record_frame("    - a\n    - b\n"), "  - evdev:\n    - a\n    - b\n");
}

TEST(LibinputRecordFormat, QuotedTextReadsBackTheSame)
{
    const std::pair<std::string, const char*> rows[] = {
        {"Wacom Intuos5 touch M Pen", "\"Wacom Intuos5 touch M Pen\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nbreak\r\ttab\x1b[2J\x7f", "\"line\\x0abreak\\x0d\\x09tab\\x1b[2J\\x7f\""},
        {"next \xc2\x85 line", "\"next \\x85 line\""},                                 // C1, a line break to YAML
        {"ls \xe2\x80\xa8 ps \xe2\x80\xa9", "\"ls \\u2028 ps \\u2029\""},               // line and paragraph separators
        {"\xef\xbb\xbf" "bom \xef\xbf\xbe", "\"\\ufeffbom \\ufffe\""},                  // not allowed raw
        {"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x96\x8a", "\"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x96\x8a\""},  // kept
        {"bad \xff\xc3 end", "\"bad \\xff\\xc3 end\""},                                // not UTF-8
        {"", "\"\""},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(yaml_quoted(text), expected) << text;
}
