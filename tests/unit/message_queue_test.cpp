// The message queue and the wait: the quit message, filters, dispatch, and
// waking for console input, posts and time-outs.
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "console_input_support.h"
#include "doubles/recording_window.h"

namespace {

constexpr DWORD k_loop_mask = QS_ALLINPUT | QS_ALLPOSTMESSAGE;
constexpr DWORD k_loop_flags = MWMO_ALERTABLE | MWMO_INPUTAVAILABLE;

class MessageQueue : public window_test {
protected:
    scoped_environment m_no_display{"DISPLAY", nullptr};
};

TEST_F(MessageQueue, QuitMessageComesOnceRemoved)
{
    MSG message{};
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    PostQuitMessage(7);
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.hwnd, nullptr);
    EXPECT_EQ(message.wParam, 7u);
    // Any filter lets it through, as on Windows.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(nullptr, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueue, DispatchDeliversOnlyToLiveWindows)
{
    const HWND window = create_trace_like_window(register_test_class());
    ASSERT_NE(window, nullptr);
    recorded::messages().clear();

    MSG quit{};
    quit.message = WM_QUIT;
    EXPECT_EQ(DispatchMessageW(&quit), 0);
    EXPECT_FALSE(TranslateMessage(&quit));

    MSG close{};
    close.hwnd = window;
    close.message = WM_CLOSE;
    EXPECT_FALSE(TranslateMessage(&close));
    EXPECT_EQ(DispatchMessageW(&close), 0);
    // WM_CLOSE's default destroyed the window; the same message now finds none.
    EXPECT_EQ(recorded::messages(), (std::vector<seen_message>{{window, WM_CLOSE}, {window, WM_DESTROY}}));
    EXPECT_EQ(DispatchMessageW(&close), 0);
    EXPECT_EQ(recorded::messages().size(), 2u);
    EXPECT_EQ(DispatchMessageW(nullptr), 0);
}

TEST_F(MessageQueue, WaitRefusesBadArguments)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE unknown = reinterpret_cast<HANDLE>(0x4444);
    const HANDLE many[64] = {};
    struct row {
        const char* name;
        DWORD count;
        const HANDLE* handles;
        DWORD mask;
        DWORD flags;
    };
    const row rows[] = {
        {"handles missing", 1, nullptr, k_loop_mask, 0},
        {"not waitable", 1, &output, k_loop_mask, 0},
        {"unknown handle", 1, &unknown, k_loop_mask, 0},
        {"too many handles", 64, many, k_loop_mask, 0},
        {"unknown wake bit", 1, &input, 0x0200, 0},
        {"unknown flag", 1, &input, k_loop_mask, 0x0008},
    };
    for (const row& r : rows)
        EXPECT_EQ(MsgWaitForMultipleObjectsEx(r.count, r.handles, 0, r.mask, r.flags), WAIT_FAILED) << r.name;
}

TEST_F(MessageQueue, WaitTimesOutWithNothingThere)
{
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, k_loop_mask, k_loop_flags), WAIT_TIMEOUT);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 20, k_loop_mask, k_loop_flags), WAIT_TIMEOUT);
}

TEST_F(MessageQueue, SeenInputWakesOnlyWhenAskedFor)
{
    PostQuitMessage(0);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, k_loop_mask, 0), WAIT_OBJECT_0);
    // The wait saw it; only MWMO_INPUTAVAILABLE wakes for it again.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, k_loop_mask, 0), WAIT_TIMEOUT);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, k_loop_mask, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);

    PostQuitMessage(0);
    MSG message;
    EXPECT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, k_loop_mask, 0), WAIT_TIMEOUT);
    // A wake mask without posted messages ignores it.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_PAINT, MWMO_INPUTAVAILABLE), WAIT_TIMEOUT);
}

TEST_F(MessageQueue, PostFromAnotherThreadWakesTheWait)
{
    std::thread poster([] { PostQuitMessage(3); });
    // Bounded, so a lost wake-up fails instead of hanging.
    const DWORD woken = MsgWaitForMultipleObjectsEx(0, nullptr, 10000, k_loop_mask, k_loop_flags);
    poster.join();
    EXPECT_EQ(woken, WAIT_OBJECT_0);
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 3u);
}

class ConsoleWait : public MessageQueue {
protected:
    void SetUp() override
    {
        MessageQueue::SetUp();
        ASSERT_TRUE(m_terminal.ok());
        m_stdin = std::make_unique<stdin_replacement>(m_terminal.slave());
        m_input = GetStdHandle(STD_INPUT_HANDLE);
        // The first use puts the terminal in raw mode.
        FlushConsoleInputBuffer(m_input);
    }
    void TearDown() override { m_stdin.reset(); }

    pseudo_terminal m_terminal;
    std::unique_ptr<stdin_replacement> m_stdin;
    HANDLE m_input = nullptr;
};

TEST_F(ConsoleWait, KeyWakesWithTheConsoleIndex)
{
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &m_input, 0, k_loop_mask, k_loop_flags), WAIT_TIMEOUT);
    m_terminal.type("a");
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &m_input, 10000, k_loop_mask, k_loop_flags), WAIT_OBJECT_0);
    EXPECT_EQ(read_keys(2), (std::vector<key_record>{{'A', true}, {'A', false}}));
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &m_input, 10, k_loop_mask, k_loop_flags), WAIT_TIMEOUT);
}

TEST_F(ConsoleWait, QueueInputComesAfterTheHandles)
{
    PostQuitMessage(0);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &m_input, 0, k_loop_mask, k_loop_flags), WAIT_OBJECT_0 + 1);
    m_terminal.type("x");
    m_terminal.wait_until_unread(1);
    // Both are there: the console handle has the lower index.
    const HANDLE twice[2] = {m_input, m_input};
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(2, twice, 0, k_loop_mask, k_loop_flags), WAIT_OBJECT_0);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &m_input, 0, k_loop_mask, k_loop_flags | MWMO_WAITALL), WAIT_OBJECT_0);
    MSG message;
    EXPECT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    // All of them are needed: the console alone is not enough.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &m_input, 0, k_loop_mask, k_loop_flags | MWMO_WAITALL), WAIT_TIMEOUT);
}

// A lone ESC has no byte after it to wake the poll; the wait still delivers
// it once the escape time is up. With an infinite wait, a watchdog wakes it
// after a generous bound, so a missed Escape fails the test instead of
// hanging it.
TEST_F(ConsoleWait, LoneEscapeIsDeliveredWithoutAFurtherByte)
{
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
    bool woken_by_watchdog = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done_signal.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) {
            woken_by_watchdog = true;
            PostQuitMessage(0);
        }
    });

    m_terminal.type("\x1b");
    const DWORD woken = MsgWaitForMultipleObjectsEx(1, &m_input, INFINITE, k_loop_mask, k_loop_flags);
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    done_signal.notify_one();
    watchdog.join();

    EXPECT_FALSE(woken_by_watchdog);
    ASSERT_EQ(woken, WAIT_OBJECT_0);
    EXPECT_EQ(read_keys(2), (std::vector<key_record>{{VK_ESCAPE, true}, {VK_ESCAPE, false}}));
}

// An event set by another thread wakes a wait asleep on the console with
// the event's index; it stays set (manual reset) until reset, and the
// console's own key still comes first by its lower index.
TEST_F(ConsoleWait, EventSetElsewhereWakesWithItsIndex)
{
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    const HANDLE both[2] = {m_input, event};
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(2, both, 0, k_loop_mask, k_loop_flags), WAIT_TIMEOUT);
    std::thread setter([event] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(SetEvent(event));
    });
    const auto start = std::chrono::steady_clock::now();
    // Bounded, so a lost wake-up fails instead of hanging.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(2, both, 10000, k_loop_mask, k_loop_flags), WAIT_OBJECT_0 + 1);
    setter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(2, both, 0, k_loop_mask, k_loop_flags), WAIT_OBJECT_0 + 1);
    m_terminal.type("a");
    m_terminal.wait_until_unread(1);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(2, both, 1000, k_loop_mask, k_loop_flags), WAIT_OBJECT_0);
    read_keys(2);
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(2, both, 0, k_loop_mask, k_loop_flags), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));
    // A closed event is no handle to wait on, nor one to set.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(2, both, 0, k_loop_mask, k_loop_flags), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(event));
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, nullptr), nullptr);
}

}  // namespace
