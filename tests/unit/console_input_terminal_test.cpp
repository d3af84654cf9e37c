// The console input on a real terminal: a pty slave on standard input.
#include <functional>

#include "console_input_support.h"

using namespace winapi_linux::console;

namespace {

class ConsoleInputOnTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_terminal.ok());
        m_original = m_terminal.mode();
        m_stdin = std::make_unique<stdin_replacement>(m_terminal.slave());
    }
    void TearDown() override { m_stdin.reset(); }

    HANDLE input() const { return GetStdHandle(STD_INPUT_HANDLE); }

    pseudo_terminal m_terminal;
    termios m_original{};
    std::unique_ptr<stdin_replacement> m_stdin;
};

}  // namespace

TEST_F(ConsoleInputOnTerminal, FirstUseSwitchesToRawModeAndCloseRestoresIt)
{
    const std::pair<const char*, std::function<void()>> first_uses[] = {
        {"FlushConsoleInputBuffer", [this] { FlushConsoleInputBuffer(input()); }},
        {"console_input_ready", [] { console_input_ready(); }},
        {"console_input_fd", [] { console_input_fd(); }},
        {"console_input_timeout_ms", [] { console_input_timeout_ms(); }},
        {"ReadConsoleInputW", [this] {
             m_terminal.type("q");
             INPUT_RECORD record;
             DWORD read = 0;
             EXPECT_TRUE(ReadConsoleInputW(input(), &record, 1, &read));
         }},
    };
    ASSERT_TRUE(m_original.c_lflag & ECHO);
    ASSERT_TRUE(m_original.c_lflag & ICANON);
    for (const auto& [name, use] : first_uses) {
        use();
        const termios raw = m_terminal.mode();
        EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) << name;
        EXPECT_FALSE(raw.c_iflag & (IXON | ICRNL)) << name;
        EXPECT_EQ(raw.c_oflag, m_original.c_oflag) << name;
        EXPECT_TRUE(raw.c_oflag & OPOST) << name;
        EXPECT_EQ(raw.c_cc[VMIN], 0) << name;
        EXPECT_EQ(raw.c_cc[VTIME], 0) << name;

        console_input_close();
        const termios restored = m_terminal.mode();
        EXPECT_EQ(restored.c_lflag, m_original.c_lflag) << name;
        EXPECT_EQ(restored.c_iflag, m_original.c_iflag) << name;
        EXPECT_EQ(restored.c_oflag, m_original.c_oflag) << name;
        EXPECT_EQ(restored.c_cc[VMIN], m_original.c_cc[VMIN]) << name;
        EXPECT_EQ(restored.c_cc[VTIME], m_original.c_cc[VTIME]) << name;
    }
}

TEST_F(ConsoleInputOnTerminal, TypedKeysBecomeKeyDownAndKeyUpRecords)
{
    EXPECT_EQ(console_input_fd(), STDIN_FILENO);
    m_terminal.type("a\x1b[3~\x03\x1b[E\x1b[1;5A");
    const std::vector<key_record> expected = {
        {'A', true},        {'A', false},      {VK_DELETE, true}, {VK_DELETE, false}, {VK_CANCEL, true},
        {VK_CANCEL, false}, {VK_CLEAR, true},  {VK_CLEAR, false}, {VK_UP, true},      {VK_UP, false},
    };
    EXPECT_EQ(read_keys(expected.size()), expected);
}

TEST_F(ConsoleInputOnTerminal, BlockingReadDeliversALoneEscape)
{
    console_input_fd();
    m_terminal.type("\x1b");
    EXPECT_EQ(read_keys(2), (std::vector<key_record>{{VK_ESCAPE, true}, {VK_ESCAPE, false}}));
}

// The wait's side of the contract: ready, fd, time-out, poll. A lone ESC
// must end such a wait without any further byte arriving.
TEST_F(ConsoleInputOnTerminal, WaitFollowingTheTimeoutWakesForALoneEscape)
{
    EXPECT_EQ(console_input_timeout_ms(), -1);
    m_terminal.type("\x1b");
    bool saw_deadline = false;
    bool slept_past_a_held_key = false;
    int rounds = 0;
    while (!console_input_ready() && rounds++ < 1000) {
        const int timeout = console_input_timeout_ms();
        saw_deadline = saw_deadline || timeout >= 0;
        pollfd console{console_input_fd(), POLLIN, 0};
        // A broken time-out would sleep for good; the cap turns that into a failure.
        if (poll(&console, 1, timeout < 0 ? 5000 : timeout) == 0 && timeout < 0)
            slept_past_a_held_key = true;
    }
    EXPECT_TRUE(saw_deadline);
    EXPECT_FALSE(slept_past_a_held_key);
    ASSERT_TRUE(console_input_ready());
    EXPECT_EQ(console_input_timeout_ms(), -1);
    EXPECT_EQ(read_keys(1), (std::vector<key_record>{{VK_ESCAPE, true}}));
}

TEST_F(ConsoleInputOnTerminal, FlushDiscardsDecodedAndUnreadInput)
{
    FlushConsoleInputBuffer(input());
    m_terminal.type("ab");
    m_terminal.wait_until_unread(2);
    EXPECT_EQ(read_keys(1), (std::vector<key_record>{{'A', true}}));  // the rest waits, decoded
    m_terminal.type("mn");
    m_terminal.wait_until_unread(2);

    EXPECT_TRUE(FlushConsoleInputBuffer(input()));
    EXPECT_FALSE(console_input_ready());

    m_terminal.type("q");
    EXPECT_EQ(read_keys(2), (std::vector<key_record>{{'Q', true}, {'Q', false}}));
}

TEST_F(ConsoleInputOnTerminal, FlushDropsAHalfTypedSequence)
{
    console_input_fd();
    m_terminal.type("\x1b[3");
    m_terminal.wait_until_unread(3);
    EXPECT_FALSE(console_input_ready());
    EXPECT_TRUE(FlushConsoleInputBuffer(input()));
    EXPECT_EQ(console_input_timeout_ms(), -1);
    m_terminal.type("~x");
    EXPECT_EQ(read_keys(2), (std::vector<key_record>{{VK_OEM_3, true}, {VK_OEM_3, false}}));
}

// A terminal that goes away ends the input like the end of a pipe, so a
// wait for a quit key does not sleep for good.
TEST_F(ConsoleInputOnTerminal, VanishedTerminalEndsWithOneCancel)
{
    console_input_fd();
    m_terminal.close_master();
    EXPECT_EQ(read_keys(1), (std::vector<key_record>{{VK_CANCEL, true}}));
    EXPECT_EQ(console_input_fd(), -1);
    EXPECT_FALSE(console_input_ready());
    INPUT_RECORD record;
    DWORD read = 7;
    EXPECT_FALSE(ReadConsoleInputW(input(), &record, 1, &read));
    EXPECT_EQ(read, 0u);
}

TEST(ConsoleInput, OnlyTheInputHandleIsRead)
{
    INPUT_RECORD record;
    DWORD read = 7;
    for (HANDLE other : {GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE), INVALID_HANDLE_VALUE,
                         static_cast<HANDLE>(nullptr)}) {
        EXPECT_FALSE(ReadConsoleInputW(other, &record, 1, &read));
        EXPECT_EQ(read, 0u);
        EXPECT_FALSE(FlushConsoleInputBuffer(other));
    }
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    EXPECT_FALSE(ReadConsoleInputW(input, nullptr, 1, &read));
    EXPECT_FALSE(ReadConsoleInputW(input, &record, 0, &read));
    EXPECT_EQ(read, 0u);
    EXPECT_FALSE(ReadConsoleInputW(input, &record, 1, nullptr));
}
