// ConsolePrintf: the formatter's conversions, the exact bytes on a
// terminal, and the lost write when standard output is not one.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cwchar>
#include <string>

#include <gtest/gtest.h>

#include "app/console_printf.h"
#include "doubles/pty_stdout.h"
#include "doubles/system_text.h"
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include "winapi_linux/console/output_lines.h"
#endif

namespace {

// Where formatting cuts long text: the program's buffer of 4096 on Linux;
// on Windows wvsprintfW itself stops at 1024 characters with the null.
#ifdef _WIN32
constexpr int k_cut = 1023;
#else
constexpr int k_cut = 4095;
#endif

// Standard output is the write end of a pipe while it lives.
class stdout_on_a_pipe {
public:
    stdout_on_a_pipe()
    {
#ifdef _WIN32
        EXPECT_TRUE(CreatePipe(&m_read, &m_write, nullptr, 0));
        m_saved = GetStdHandle(STD_OUTPUT_HANDLE);
        SetStdHandle(STD_OUTPUT_HANDLE, m_write);
#else
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        m_read = ends[0];
        m_write = ends[1];
        m_saved = dup(STDOUT_FILENO);
        dup2(m_write, STDOUT_FILENO);
        winapi_linux::console::std_handles_changed();
#endif
    }
    ~stdout_on_a_pipe()
    {
#ifdef _WIN32
        SetStdHandle(STD_OUTPUT_HANDLE, m_saved);
        CloseHandle(m_read);
        CloseHandle(m_write);
#else
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        winapi_linux::console::std_handles_changed();
        close(m_read);
        close(m_write);
#endif
    }
    stdout_on_a_pipe(const stdout_on_a_pipe&) = delete;
    stdout_on_a_pipe& operator=(const stdout_on_a_pipe&) = delete;

    // Whether any byte has reached the pipe.
    bool reached() const
    {
#ifdef _WIN32
        DWORD waiting = 0;
        EXPECT_TRUE(PeekNamedPipe(m_read, nullptr, 0, nullptr, &waiting, nullptr));
        return waiting > 0;
#else
        fcntl(m_read, F_SETFL, O_NONBLOCK);
        char byte;
        const ssize_t got = read(m_read, &byte, 1);
        EXPECT_TRUE(got == 1 || errno == EAGAIN) << got;
        return got == 1;
#endif
    }

private:
#ifdef _WIN32
    HANDLE m_read = nullptr;
    HANDLE m_write = nullptr;
    HANDLE m_saved = nullptr;
#else
    int m_read = -1;
    int m_write = -1;
    int m_saved = -1;
#endif
};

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
    // A '%' that starts no conversion: the stand-in keeps it, Windows'
    // wvsprintfW (as measured under Wine) drops it.
#ifdef _WIN32
    EXPECT_EQ(format(L"100%% %q %d", 5), L"100% q 5");
    EXPECT_EQ(format(L"end %"), L"end ");
#else
    EXPECT_EQ(format(L"100%% %q %d", 5), L"100% %q 5");
    EXPECT_EQ(format(L"end %"), L"end %");
#endif
    EXPECT_EQ(format(L"%-4d|%s|%hs", 3, L"wide", static_cast<const char*>(nullptr)), L"3   |wide|(null)");
}

TEST(Formatter, LongTextIsCutAtTheBufferEnd)
{
    const std::wstring pattern = L"<" + std::wstring(5000, L'a') + L">";
    WCHAR buffer[4096 + 8];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    const int length = format_into(buffer, pattern.c_str());
    // Wine counts the null too; Windows' documentation says without it.
    EXPECT_EQ(length, running_under_wine() ? k_cut + 1 : k_cut);
    EXPECT_EQ(buffer[k_cut], L'\0');
    EXPECT_EQ(buffer[k_cut + 1], L'#');
    EXPECT_EQ(std::wcslen(buffer), static_cast<std::size_t>(k_cut));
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
    // Characters as the system's wchar_t counts them: U+1F58A is two UTF-16
    // units on Windows.
    EXPECT_EQ(wide, sizeof(wchar_t) == 2 ? 6 : 5);
    EXPECT_EQ(text, "SingleTabletsMode()\r\n"
                    "MyPlugin::QueryInterface ..80004002\r\n"
                    "    7   -12 123456 "
                    "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x96\x8A\r\n");
}

TEST(ConsolePrintf, LongTextReachesTheTerminalCut)
{
    const std::string long_text(6000, 'x');
    const std::string text = console_output([&] { ConsolePrintf(L"%hs", long_text.c_str()); });
    // Wine's count takes the null along to the console.
    EXPECT_EQ(text, std::string(k_cut, 'x') + (running_under_wine() ? std::string(1, '\0') : ""));
}

TEST(ConsolePrintf, WriteToAPipeIsLost)
{
    int written = -1;
    BOOL ok = TRUE;
    DWORD reported = 123;
    bool reached = true;
    {
        stdout_on_a_pipe piped;
        written = ConsolePrintf(L"%hs\r\n", "lost");
        ok = WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), L"x", 1, &reported, nullptr);
        reached = piped.reached();
    }
    EXPECT_EQ(written, 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(reported, 0u);
    EXPECT_FALSE(reached);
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
