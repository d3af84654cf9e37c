// WriteConsoleInputW: records a program types into its own console input.
#include <chrono>
#include <thread>

#include "console_input_support.h"
#include "winapi_linux/window.h"

TEST(ConsoleInputWrite, WakesAWaitAndIsReadAsTyped)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);  // an input that stays open and says nothing
    {
        stdin_replacement on_stdin(fds[0]);
        HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        INPUT_RECORD escape{};
        escape.EventType = KEY_EVENT;
        escape.Event.KeyEvent.bKeyDown = TRUE;
        escape.Event.KeyEvent.wVirtualKeyCode = VK_ESCAPE;

        std::thread typist([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            DWORD written = 0;
            EXPECT_TRUE(WriteConsoleInputW(input, &escape, 1, &written));
            EXPECT_EQ(written, 1u);
        });
        // Asleep in poll(2) on the pipe when the record comes: only a
        // wake-up lets it see the record before the time-out.
        const auto start = std::chrono::steady_clock::now();
        const DWORD woken = MsgWaitForMultipleObjectsEx(1, &input, 5000, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        typist.join();
        EXPECT_EQ(woken, WAIT_OBJECT_0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

        INPUT_RECORD record{};
        DWORD read = 0;
        ASSERT_TRUE(ReadConsoleInputW(input, &record, 1, &read));
        EXPECT_EQ(read, 1u);
        EXPECT_EQ(record.Event.KeyEvent.wVirtualKeyCode, VK_ESCAPE);
        EXPECT_TRUE(record.Event.KeyEvent.bKeyDown);

        DWORD written = 9;
        EXPECT_FALSE(WriteConsoleInputW(GetStdHandle(STD_OUTPUT_HANDLE), &escape, 1, &written));
        EXPECT_EQ(written, 0u);
        EXPECT_FALSE(WriteConsoleInputW(input, nullptr, 1, &written));
    }
    close(fds[0]);
    close(fds[1]);
}
