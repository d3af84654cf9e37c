// ConsolePrintf: the formatter's conversions, the exact bytes on a
// terminal, and the lost write when standard output is not one.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cwchar>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/console_printf.h"
#include "doubles/pty_stdout.h"
#include "platform/console/output_lines.h"

namespace {

int format_into(WCHAR* buffer, LPCWSTR pattern, ...)
{
    va_list arguments;
    va_start(arguments, pattern);
    const int length = wvsprintfW(buffer, pattern, arguments);
    va_end(arguments);
    return length;
}

template <class... Arguments>
std::wstring format(LPCWSTR pattern, Arguments... arguments)
{
    WCHAR buffer[4096];
    const int length = format_into(buffer, pattern, arguments...);
    EXPECT_EQ(static_cast<std::size_t>(length), std::wcslen(buffer));
    return buffer;
}

TEST(Formatter, ConversionsTheProgramUses)
{
    struct row {
        std::wstring produced;
        const wchar_t* expected;
    };
    const row rows[] = {
        {format(L"SingleTabletsMode()\r\n"), L"SingleTabletsMode()\r\n"},
        {format(L"%08x\r\n", 0x80004002u), L"80004002\r\n"},
        {format(L"%08x\r\n", 0u), L"00000000\r\n"},
        {format(L"%08x", 0xABCu), L"00000abc"},
        {format(L"%5d ", 7), L"    7 "},
        {format(L"%5d ", -12), L"  -12 "},
        {format(L"%5d ", 123456), L"123456 "},
        {format(L"%5d ", -2147483647 - 1), L"-2147483648 "},
        {format(L"%d", -7), L"-7"},
        {format(L"%d", 0), L"0"},
        {format(L"%hs ..", "MyPlugin::QueryInterface"), L"MyPlugin::QueryInterface .."},
        {format(L"%hs:", "NORMAL_PRESSURE"), L"NORMAL_PRESSURE:"},
        {format(L"WindowInputRectangle %d %d %d %d\r\n", 0, 0, 1000, -500), L"WindowInputRectangle 0 0 1000 -500\r\n"},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.produced, r.expected);
}

TEST(Formatter, OtherTextIsCopiedAndTakesNoArgument)
{
    EXPECT_EQ(format(L"100%% %q %d", 5), L"100% %q 5");
    EXPECT_EQ(format(L"%-4d|%s|%hs", 3, L"wide", static_cast<const char*>(nullptr)), L"3   |wide|(null)");
    EXPECT_EQ(format(L"end %"), L"end %");
}

TEST(Formatter, LongTextIsCutAtTheBufferEnd)
{
    const std::wstring pattern = L"<" + std::wstring(5000, L'a') + L">";
    WCHAR buffer[4096 + 8];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    const int length = format_into(buffer, pattern.c_str());
    EXPECT_EQ(length, 4095);
    EXPECT_EQ(buffer[4095], L'\0');
    EXPECT_EQ(buffer[4096], L'#');
    EXPECT_EQ(buffer[0], L'<');
}

TEST(ConsolePrintf, WritesExactBytesToTheTerminal)
{
    int single = 0;
    int wide = 0;
    const std::string text = console_output([&] {
        single = ConsolePrintf(L"SingleTabletsMode()\r\n");
        ConsolePrintf(L"%hs ..", "MyPlugin::QueryInterface");
        ConsolePrintf(L"%08x\r\n", 0x80004002u);
        ConsolePrintf(L"%5d %5d %5d ", 7, -12, 123456);
        wide = ConsolePrintf(L"\u00e9\u20ac\U0001F58A\r\n");
    });
    EXPECT_EQ(single, 21);
    EXPECT_EQ(wide, 5);
    EXPECT_EQ(text, "SingleTabletsMode()\r\n"
                    "MyPlugin::QueryInterface ..80004002\r\n"
                    "    7   -12 123456 "
                    "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x96\x8A\r\n");
}

TEST(ConsolePrintf, LongTextReachesTheTerminalCut)
{
    const std::string long_text(6000, 'x');
    const std::string text = console_output([&] { ConsolePrintf(L"%hs", long_text.c_str()); });
    EXPECT_EQ(text, std::string(4095, 'x'));
}

TEST(ConsolePrintf, WriteToAPipeIsLost)
{
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
    const int saved = dup(STDOUT_FILENO);
    dup2(pipe_ends[1], STDOUT_FILENO);
    platform::console::std_handles_changed();
    const int written = ConsolePrintf(L"%hs\r\n", "lost");
    DWORD reported = 123;
    const BOOL ok = WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), L"x", 1, &reported, nullptr);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    platform::console::std_handles_changed();

    EXPECT_EQ(written, 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(reported, 0u);
    char byte;
    EXPECT_EQ(read(pipe_ends[0], &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

TEST(WriteConsole, RefusesTheInputHandleAndUnknownHandles)
{
    DWORD written = 5;
    EXPECT_FALSE(WriteConsoleW(GetStdHandle(STD_INPUT_HANDLE), L"x", 1, &written, nullptr));
    EXPECT_EQ(written, 0u);
    int unrelated = 0;
    EXPECT_FALSE(WriteConsoleW(&unrelated, L"x", 1, &written, nullptr));
    EXPECT_FALSE(WriteConsoleW(INVALID_HANDLE_VALUE, L"x", 1, &written, nullptr));
}

}  // namespace
