#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/options.h"
#include "picture/session_pictures.h"

namespace {

struct parsed {
    bool ok;
    RunOptions options;
    std::string error;
    std::vector<std::string> rest;  // what is left after the program's name
};

parsed parse(std::vector<std::string> arguments)
{
    static std::vector<std::string> storage;  // argv must outlive the options
    storage = arguments;
    storage.insert(storage.begin(), "inkprobe");
    std::vector<char*> argv;
    for (std::string& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    parsed result;
    result.ok = ParseOptions(static_cast<int>(storage.size()), argv.data(), result.options, result.error);
    for (std::size_t i = 1; i < result.options.arguments.size(); ++i)
        result.rest.emplace_back(result.options.arguments[i]);
    return result;
}

}  // namespace

TEST(ParseOptions, OptionsAreTakenOutAndTheRestKeptInOrder)
{
    struct {
        std::vector<std::string> arguments;
        bool summary, json;
        double seconds;
        std::vector<std::string> rest;
    } cases[] = {
        {{}, false, false, -1, {}},
        {{"2"}, false, false, -1, {"2"}},
        {{"--summary"}, true, false, -1, {}},
        {{"--json", "3"}, false, true, -1, {"3"}},
        {{"3", "--json", "--summary"}, true, true, -1, {"3"}},
        {{"--seconds", "10"}, false, false, 10, {}},
        {{"--seconds=2.5", "-5"}, false, false, 2.5, {"-5"}},
        {{"--seconds", "0"}, false, false, 0, {}},
        {{"--seconds", "1", "--seconds", "4"}, false, false, 4, {}},  // the last one counts
        {{"-5"}, false, false, -1, {"-5"}},                           // one dash is no option
        {{"-", "--json"}, false, true, -1, {"-"}},
        {{"--", "--json"}, false, false, -1, {"--json"}},  // "--" ends the options
        {{"--json", "--", "1", "2"}, false, true, -1, {"1", "2"}},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments)
            shown += "[" + a + "]";
        const parsed result = parse(c.arguments);
        ASSERT_TRUE(result.ok) << shown << ": " << result.error;
        EXPECT_EQ(result.options.summary, c.summary) << shown;
        EXPECT_EQ(result.options.json, c.json) << shown;
        EXPECT_DOUBLE_EQ(result.options.seconds, c.seconds) << shown;
        EXPECT_EQ(result.rest, c.rest) << shown;
    }
}

TEST(ParseOptions, MistakesGiveOneLineNamingThem)
{
    struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"--frobnicate"}, "inkprobe: unknown option '--frobnicate' (see --help)"},
        {{"2", "--Summary"}, "inkprobe: unknown option '--Summary' (see --help)"},
        {{"--5"}, "inkprobe: unknown option '--5' (see --help)"},
        {{"--bad\x1b[2J"}, "inkprobe: unknown option '--bad\\x1b[2J' (see --help)"},
        {{"--json=yes"}, "inkprobe: --json takes no value"},
        {{"--seconds"}, "inkprobe: --seconds needs a value: a number of seconds from 0 to 1000000, such as 10 or 2.5"},
        {{"--seconds", "abc"},
         "inkprobe: bad value 'abc' for --seconds: a number of seconds from 0 to 1000000, such as 10 or 2.5"},
        {{"--picture", "s.jpg"}, "inkprobe: bad value 's.jpg' for --picture: a file name ending in .png or .svg"},
    };
    for (const auto& c : cases) {
        const parsed result = parse(c.arguments);
        EXPECT_FALSE(result.ok) << c.arguments[0];
        EXPECT_EQ(result.error, c.error);
    }
}

// The extension names the format, in any case; only the last part's.
TEST(ParseOptions, PicturesArePngOrSvgByTheirExtension)
{
    const struct {
        const char* path;
        bool ok;
        picture::picture_format format;
    } cases[] = {
        {"s.png", true, picture::picture_format::png},   {"dir/S.PNG", true, picture::picture_format::png},
        {"s.svg", true, picture::picture_format::svg},   {"a.b/s.Svg", true, picture::picture_format::svg},
        {"s.png.txt", false, {}},                        {"s.png/", false, {}},
        {"dir.png/s", false, {}},                        {"png", false, {}},
        {"s.pngx", false, {}},                           {"", false, {}},
    };
    for (const auto& c : cases) {
        const parsed result = parse({"--picture", c.path});
        EXPECT_EQ(result.ok, c.ok) << c.path;
        picture::picture_format format{};
        EXPECT_EQ(picture::PictureFormatOf(c.path, &format), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(format, c.format) << c.path;
            EXPECT_EQ(result.options.picture, c.path);
        }
    }
}

TEST(ParseOptions, SecondsTakePlainDecimalsOnly)
{
    struct {
        const char* text;
        bool ok;
        double seconds;
    } cases[] = {
        {"10", true, 10},       {"0.5", true, 0.5},    {"007", true, 7},      {"1000000", true, 1000000},
        {"1000000.1", false, 0}, {"", false, 0},        {"-1", false, 0},      {"+1", false, 0},
        {"1.", false, 0},       {".5", false, 0},      {"1e3", false, 0},     {"inf", false, 0},
        {"nan", false, 0},      {"0x10", false, 0},    {" 1", false, 0},      {"1 ", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        const parsed result = parse({std::string("--seconds=") + c.text});
        EXPECT_EQ(result.ok, c.ok) << "[" << c.text << "]";
        if (c.ok) {
            EXPECT_DOUBLE_EQ(result.options.seconds, c.seconds) << c.text;
        }
    }
}

// What is left after the options is read exactly as the command line
// without options: the strtol table gives the same index either way.
TEST(ParseOptions, TheIndexAfterOptionsIsTheSpecifiedOne)
{
    const std::vector<std::vector<std::string>> lines = {
        {},      {"2"},  {"1", "2"}, {"0x1A"}, {"010"}, {" \t7"}, {"3abc"}, {"abc"}, {""}, {"-"},
        {"-1"}, {"-5"}, {"2147483648"}, {"-99999999999999999999999"}, {"0x"},
    };
    for (const auto& line : lines) {
        std::vector<std::string> bare = line;
        bare.insert(bare.begin(), "inkprobe");
        std::vector<char*> bare_argv;
        for (std::string& a : bare)
            bare_argv.push_back(a.data());
        const LONG expected = ParseTabletIndex(static_cast<int>(bare_argv.size()), bare_argv.data());

        std::vector<std::string> with_options = line;
        with_options.insert(with_options.begin(), "--summary");
        with_options.push_back("--json");
        parsed result = parse(with_options);
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(ParseTabletIndex(result.options.argc(), result.options.argv()), expected)
            << (line.empty() ? std::string("(none)") : line[0]);
    }
}
