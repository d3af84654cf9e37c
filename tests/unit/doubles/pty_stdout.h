// The user's terminal in tests: while a pty_stdout lives, fd 1 is the slave
// side of a pseudo-terminal in raw mode (bytes pass unchanged), and a
// thread drains the master side so writes never block. Keep assertions
// outside its lifetime: gtest reports on fd 1 too. On Windows the standard
// output handle is a console screen buffer of its own meanwhile, read back
// as text (tests/windows/console_capture.cpp).
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class pty_stdout {
public:
    // Without `keep_text` the output is read and thrown away (for long runs);
    // take() then has nothing to give.
    explicit pty_stdout(bool keep_text = true);
    ~pty_stdout();
    pty_stdout(const pty_stdout&) = delete;
    pty_stdout& operator=(const pty_stdout&) = delete;

    // Everything written to fd 1 so far, and forgets it.
    std::string take();

private:
#ifdef _WIN32
    void* m_screen = nullptr;
    void* m_saved_output = nullptr;
#else
    void drain();

    bool m_keep;
    int m_master = -1;
    int m_slave = -1;
    int m_saved_stdout = -1;
    int m_stop[2] = {-1, -1};
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::string m_bytes;
    std::thread m_reader;
#endif
};

// Runs `body` with fd 1 on a pseudo-terminal and returns what reached it.
template <class Body>
std::string console_output(Body&& body)
{
    pty_stdout terminal;
    std::forward<Body>(body)();
    return terminal.take();
}
