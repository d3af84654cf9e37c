#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "report/json_writer.h"

using report::append_json_string;
using report::json_writer;

TEST(JsonString, EscapesWhatJsonAndTerminalsNeed)
{
    struct {
        std::string utf8;
        std::string json;
    } cases[] = {
        {"Wacom Intuos5", "\"Wacom Intuos5\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nfeed\r\ttab", "\"line\\nfeed\\r\\ttab\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x1b[2J\x07", "\"\\u001b[2J\\u0007\""},
        {"del\x7f", "\"del\\u007f\""},
        {"c1 \xc2\x85", "\"c1 \\u0085\""},                     // NEL
        {"ls \xe2\x80\xa8", "\"ls \\u2028\""},                  // line separator
        {"\xc3\xa9t\xc3\xa9 \xf0\x9f\x96\x8a", "\"\xc3\xa9t\xc3\xa9 \xf0\x9f\x96\x8a\""},  // kept as UTF-8
        {"bad \xff byte", "\"bad \xef\xbf\xbd byte\""},        // U+FFFD
        {"cut \xe2\x82", "\"cut \xef\xbf\xbd\xef\xbf\xbd\""},  // a sequence cut at the end
        {"over \xc0\xaf", "\"over \xef\xbf\xbd\xef\xbf\xbd\""},  // overlong
        {"surrogate \xed\xa0\x80", "\"surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"big \xf4\x90\x80\x80", "\"big \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) {
        std::string out;
        append_json_string(out, c.utf8);
        EXPECT_EQ(out, c.json) << c.utf8;
    }
}

TEST(JsonString, WideTextOfAnyCodeUnitsIsValid)
{
    struct {
        std::wstring wide;
        std::string json;
    } cases[] = {
        {L"Pen", "\"Pen\""},
        {L"\x1b]52;c;", "\"\\u001b]52;c;\""},
        {L"\u00e9", "\"\xc3\xa9\""},
        {std::wstring(1, static_cast<wchar_t>(0xD800)), "\"\xef\xbf\xbd\""},  // a lone surrogate
    };
    for (const auto& c : cases) {
        std::string out;
        append_json_string(out, c.wide);
        EXPECT_EQ(out, c.json);
    }
}

TEST(JsonWriter, NestsWithCommasAndWritesNumbers)
{
    json_writer json;
    json.begin_object();
    json.key("type").value("packet");
    json.key("n").value(-7);
    json.key("big").value(18446744073709551615ull);
    json.key("cm").value(1.23456, 3);
    json.key("zero").value(-0.0001, 3);
    json.key("nan").value(std::numeric_limits<double>::quiet_NaN(), 3);
    json.key("inf").value(std::numeric_limits<double>::infinity(), 3);
    json.key("list").begin_array();
    json.value(true);
    json.null();
    json.begin_object();
    json.end_object();
    json.end_array();
    json.key("values").begin_object();
    json.key("X").value(1);
    json.key("Y").value(2);
    json.end_object();
    json.end_object();
    EXPECT_EQ(json.text(), "{\"type\":\"packet\",\"n\":-7,\"big\":18446744073709551615,\"cm\":1.235,"
                           "\"zero\":0.000,\"nan\":null,\"inf\":null,\"list\":[true,null,{}],"
                           "\"values\":{\"X\":1,\"Y\":2}}");
    json.clear();
    json.begin_array();
    json.end_array();
    EXPECT_EQ(json.text(), "[]");
}
