// Wide text on standard output as the program routes it at start-up: tablet
// names past Latin-1 reach a console whole, and a file or pipe as UTF-8, in
// order with the narrow text, and nothing after them is lost.
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "app/output_streams.h"
#include "doubles/pty_stdout.h"
#include "win32/system.h"

namespace {

// The standard streams routed as in the program while it lives.
class routed_standard_output {
public:
    ~routed_standard_output()
    {
        m_streams.reset();
        std::wcout.clear();
    }

private:
    std::optional<OutputStreams> m_streams{std::in_place};
};

// Standard output is a file, not a console, while it lives, and what
// std::cout's buffer receives is kept.
class redirected_stdout {
public:
    redirected_stdout() : m_previous(std::cout.rdbuf(m_text.rdbuf()))
    {
#ifdef _WIN32
        m_file = CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        m_saved = GetStdHandle(STD_OUTPUT_HANDLE);
        SetStdHandle(STD_OUTPUT_HANDLE, m_file);
#endif
    }
    ~redirected_stdout()
    {
        std::cout.rdbuf(m_previous);
#ifdef _WIN32
        SetStdHandle(STD_OUTPUT_HANDLE, m_saved);
        CloseHandle(m_file);
#endif
    }
    std::string text() const { return m_text.str(); }

private:
    std::ostringstream m_text;
    std::streambuf* m_previous;
#ifdef _WIN32
    HANDLE m_file = INVALID_HANDLE_VALUE;
    HANDLE m_saved = nullptr;
#endif
};

}  // namespace

TEST(WideOutput, RedirectedOutputIsUtf8InOrderWithNarrowText)
{
    // "Name: " and 505 letters put the two halves of U+1D11E (UTF-16) on
    // either side of the end of the route's buffer of 512.
    const std::wstring long_name = std::wstring(505, L'x') + L"\U0001D11E";
    std::string text;
    {
        routed_standard_output routed;
        redirected_stdout redirected;
        std::cout << "Item(0):" << std::endl;
        std::wcout << L"Name: Tablette \u00e9 \u2713 \U0001D11E" << std::endl;
        std::cout << "TabletHardwareCapabilities:" << std::endl;
        std::wcout << L"Name: " << long_name << std::endl;
        std::wcout << L"PlugAndPlayID: " << L"HID\\VID_056A" << std::endl;
        EXPECT_TRUE(std::wcout.good());
        text = redirected.text();
    }
    EXPECT_EQ(text, "Item(0):\nName: Tablette \xC3\xA9 \xE2\x9C\x93 \xF0\x9D\x84\x9E\nTabletHardwareCapabilities:\n"
                    "Name: " + std::string(505, 'x') + "\xF0\x9D\x84\x9E\nPlugAndPlayID: HID\\VID_056A\n");
}

TEST(WideOutput, ConsoleShowsTheNameAndTheLinesAfterIt)
{
    std::string text;
    {
        pty_stdout terminal;
        {
            routed_standard_output routed;
            std::wcout << L"Name: Tablette \u00e9 \u2713" << std::endl;
            std::wcout << L"PlugAndPlayID: HID\\VID_056A" << std::endl;
        }
        text = terminal.take();
    }
#ifdef _WIN32
    const std::string line_end = "\r\n";
#else
    const std::string line_end = "\n";
#endif
    EXPECT_EQ(text, "Name: Tablette \xC3\xA9 \xE2\x9C\x93" + line_end + "PlugAndPlayID: HID\\VID_056A" + line_end);
}
