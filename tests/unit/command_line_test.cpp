#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

LONG parse(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    std::string program = "inkprobe";
    argv.push_back(program.data());
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return ParseTabletIndex(static_cast<int>(arguments.size() + 1), argv.data());
}

}  // namespace

TEST(ParseTabletIndex, StrtolBaseZeroSaturatingAtThirtyTwoBits)
{
    struct {
        std::vector<std::string> arguments;
        LONG index;
    } cases[] = {
        {{}, -1},
        {{"2"}, 2},
        {{"1", "2"}, -1},
        {{"0x1A"}, 26},
        {{"0X2"}, 2},
        {{"010"}, 8},
        {{"02"}, 2},
        {{" \t7"}, 7},
        {{"3abc"}, 3},
        {{"1x"}, 1},
        {{"abc"}, -1},
        {{""}, -1},
        {{"-"}, -1},
        {{"+"}, -1},
        {{"-1"}, -1},
        {{"-5"}, -5},
        {{"2147483647"}, 2147483647},
        {{"2147483648"}, 2147483647},
        {{"99999999999999999999999"}, 2147483647},
        {{"-2147483649"}, -2147483647 - 1},
        {{"-99999999999999999999999"}, -2147483647 - 1},
#ifdef _WIN32
        {{"0x"}, -1},  // the Windows C runtime's strtol converts nothing of it
#else
        {{"0x"}, 0},  // strtol takes the 0 and stops at the x
#endif
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments)
            shown += "[" + a + "]";
        EXPECT_EQ(parse(c.arguments), c.index) << shown;
    }
}
