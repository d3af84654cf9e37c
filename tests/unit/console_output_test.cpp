// The line-buffered console: whole lines per thread, and held text that
// goes out whenever it would otherwise wait.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/console_printf.h"
#include "console_input_support.h"
#include "doubles/pty_stdout.h"
#include "winapi_linux/console/output_lines.h"

namespace {

// What reaches the terminal, read from a thread that holds no console text
// of its own, until `wanted` has come or a generous bound has passed.
std::string seen_by_another_thread(pty_stdout& terminal, const std::string& wanted)
{
    std::string seen;
    std::thread watcher([&] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (seen.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < give_up) {
            seen += terminal.take();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    watcher.join();
    return seen;
}

TEST(ConsoleOutput, PiecesOfEachThreadsLinesStayTogether)
{
    // Lines made of many pieces, as packet lines are: before, another
    // thread's text fell between the pieces.
    constexpr int k_threads = 3;
    constexpr int k_lines = 300;
    std::string text;
    {
        pty_stdout terminal;
        std::vector<std::thread> writers;
        for (int t = 0; t < k_threads; ++t) {
            writers.emplace_back([t] {
                for (int line = 0; line < k_lines; ++line) {
                    ConsolePrintf(L"%d:", t);
                    for (int piece = 0; piece < 20; ++piece)
                        ConsolePrintf(L"%5d ", piece);
                    ConsolePrintf(L"\r\n");
                }
            });
        }
        for (std::thread& w : writers)
            w.join();
        text = terminal.take();
    }
    std::string whole_tail;
    for (int piece = 0; piece < 20; ++piece) {
        const std::string number = std::to_string(piece);
        whole_tail += std::string(5 - number.size(), ' ') + number + " ";
    }
    whole_tail += "\r";
    std::istringstream lines(text);
    int count[k_threads] = {};
    for (std::string line; std::getline(lines, line);) {
        ASSERT_TRUE(line.size() == 2 + whole_tail.size() && line[1] == ':' && line.substr(2) == whole_tail) << line;
        ++count[line[0] - '0'];
    }
    for (int t = 0; t < k_threads; ++t)
        EXPECT_EQ(count[t], k_lines) << "thread " << t;
}

TEST(ConsoleOutput, WritesOfThreadsNeverInterleaveOnASlowReader)
{
    // A pipe of one page, read slowly: each thread's text needs many
    // partial writes, between which another thread's would fall.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    fcntl(ends[1], F_SETPIPE_SZ, 4096);
    constexpr int k_threads = 4;
    constexpr int k_lines = 6;
    constexpr std::size_t k_line_length = 30000;
    std::string text;
    std::thread reader([&] {
        char chunk[512];
        for (;;) {
            const ssize_t got = read(ends[0], chunk, sizeof chunk);
            if (got <= 0)
                break;
            text.append(chunk, static_cast<std::size_t>(got));
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < k_threads; ++t) {
        writers.emplace_back([&, t] {
            const std::wstring line = std::wstring(k_line_length, static_cast<wchar_t>(L'a' + t)) + L"\n";
            for (int i = 0; i < k_lines; ++i)
                winapi_linux::console::write_lines(ends[1], line.data(), line.size());
            winapi_linux::console::flush_thread_output();
        });
    }
    for (std::thread& w : writers)
        w.join();
    close(ends[1]);
    reader.join();
    close(ends[0]);
    std::istringstream lines(text);
    int count[k_threads] = {};
    for (std::string line; std::getline(lines, line);) {
        ASSERT_EQ(line.size(), k_line_length);
        ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "a line with another thread's text in it";
        ++count[line[0] - 'a'];
    }
    for (int t = 0; t < k_threads; ++t)
        EXPECT_EQ(count[t], k_lines) << "thread " << t;
}

TEST(ConsoleOutput, ABatchGoesOutInFewWritesOfWholeLinesInOrder)
{
    // A socket that keeps each write apart shows the writes themselves.
    // Another thread's lines go to it meanwhile, unbatched.
    constexpr int k_lines = 200;
    struct row {
        const char* name;
        bool batched;
    };
    for (const row& r : {row{"batched", true}, row{"line by line", false}}) {
        SCOPED_TRACE(r.name);
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
        const int big = 1 << 20;
        setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
        auto write_text = [&](const std::wstring& text) { winapi_linux::console::write_lines(ends[0], text.data(), text.size()); };
        std::thread other([&] {
            for (int line = 0; line < k_lines; ++line)
                write_text(L"other " + std::to_wstring(line) + L"\n");
        });
        if (r.batched)
            winapi_linux::console::begin_line_batch();
        for (int line = 0; line < k_lines; ++line) {
            write_text(L"batch " + std::to_wstring(line) + L":");
            for (int piece = 0; piece < 10; ++piece)
                write_text(L" " + std::to_wstring(piece) + L" \u00e9");
            write_text(L"\r\n");
        }
        write_text(L"begun");
        if (r.batched)
            winapi_linux::console::end_line_batch();
        other.join();
        winapi_linux::console::flush_thread_output();
        ::close(ends[0]);

        std::string pieces;
        for (int piece = 0; piece < 10; ++piece)
            pieces += " " + std::to_string(piece) + " \xc3\xa9";
        int writes = 0;
        int next_line = 0;
        std::string last;
        char message[65536];
        for (ssize_t got; (got = ::read(ends[1], message, sizeof message)) > 0;) {
            const std::string text(message, static_cast<std::size_t>(got));
            if (text.rfind("other ", 0) == 0) {
                ASSERT_EQ(text.find('\n'), text.size() - 1) << text;  // one line, whole
                continue;
            }
            ++writes;
            last = text;
            if (text == "begun")
                continue;
            ASSERT_EQ(text.back(), '\n') << "a write that cuts a line";
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line); ++next_line)
                ASSERT_EQ(line, "batch " + std::to_string(next_line) + ":" + pieces + "\r");
        }
        ::close(ends[1]);
        EXPECT_EQ(next_line, k_lines);
        EXPECT_EQ(last, "begun");  // the line begun after the batch stays held until the flush
        if (r.batched)
            EXPECT_LT(writes, k_lines / 10);  // 8 KB at a time
        else
            EXPECT_EQ(writes, k_lines + 1);
    }
}

TEST(ConsoleOutput, HeldTextGoesOutWhenItWouldOtherwiseWait)
{
    struct row {
        const char* name;
        void (*write_and_wait)();  // writes text without a line end, then waits or ends
        std::string expected;
    };
    const row rows[] = {
        {"the thread ends",
         [] {
             std::thread([] { ConsolePrintf(L"%hs ..", "MyPlugin::QueryInterface"); }).join();
         },
         "MyPlugin::QueryInterface .."},
        {"the buffer fills",
         [] {
             // A long run without a line end is not held back for good.
             for (int i = 0; i < 3000; ++i)
                 ConsolePrintf(L"%5d ", i % 100);
         },
         std::string(4, ' ') + "0     1     2"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        pty_stdout terminal;
        r.write_and_wait();
        EXPECT_NE(seen_by_another_thread(terminal, r.expected).find(r.expected), std::string::npos);
    }
}

TEST(ConsoleOutput, HeldTextGoesOutBeforeTheThreadWaitsForInput)
{
    pseudo_terminal keyboard;
    ASSERT_TRUE(keyboard.ok());
    stdin_replacement input(keyboard.slave());
    std::string seen;
    {
        pty_stdout terminal;
        // The prompt stands on the terminal while the thread sleeps in the
        // read; once it is seen, the key that ends the read is typed.
        ConsolePrintf(L"%hs", "press a key> ");
        std::thread typist([&] {
            seen = seen_by_another_thread(terminal, "press a key> ");
            keyboard.type("x");
        });
        INPUT_RECORD record;
        DWORD read = 0;
        EXPECT_TRUE(ReadConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), &record, 1, &read));
        typist.join();
    }
    EXPECT_EQ(seen, "press a key> ");
}

TEST(ConsoleOutput, StreamTextDoesNotOvertakeTheThreadsHeldText)
{
    const std::string text = console_output([] {
        ConsolePrintf(L"%hs ..", "MyPlugin::QueryInterface");
        std::cout << "stream text" << std::flush;
        ConsolePrintf(L"%08x\r\n", 0u);
    });
    EXPECT_EQ(text, "MyPlugin::QueryInterface ..stream text00000000\r\n");
}

}  // namespace
