// Test support for the console input: a terminal (pty) or any other fd put
// on standard input for the length of a test, and record helpers.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "key_records.h"
#include "winapi_linux/console.h"
#include "winapi_linux/console/input_queue.h"

// Puts `fd` on standard input; the destructor forgets the console input
// state (restoring the terminal's mode) and puts the old standard input back.
class stdin_replacement {
public:
    explicit stdin_replacement(int fd)
    {
        m_saved = dup(STDIN_FILENO);  // -1 when the test runs without standard input
        dup2(fd, STDIN_FILENO);
    }
    ~stdin_replacement()
    {
        winapi_linux::console::console_input_close();
        if (m_saved >= 0) {
            dup2(m_saved, STDIN_FILENO);
            close(m_saved);
        } else {
            close(STDIN_FILENO);
        }
    }
    stdin_replacement(const stdin_replacement&) = delete;
    stdin_replacement& operator=(const stdin_replacement&) = delete;

private:
    int m_saved;
};

// A pseudo-terminal: the test types on the master, the program reads the slave.
class pseudo_terminal {
public:
    pseudo_terminal()
    {
        // Keep fd 0 taken, so neither end of the pty lands on it.
        const int placeholder = fcntl(STDIN_FILENO, F_GETFD) < 0 ? open("/dev/null", O_RDONLY) : -1;
        m_ok = openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) == 0;
        if (placeholder >= 0)
            close(placeholder);
    }
    ~pseudo_terminal()
    {
        close_master();
        if (m_slave >= 0)
            close(m_slave);
    }
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;

    bool ok() const { return m_ok; }
    int slave() const { return m_slave; }

    void type(const std::string& bytes) const
    {
        ASSERT_EQ(write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    void close_master()
    {
        if (m_master >= 0)
            close(m_master);
        m_master = -1;
    }

    termios mode() const
    {
        termios t{};
        EXPECT_EQ(tcgetattr(m_slave, &t), 0);
        return t;
    }

    // Waits (bounded) until the slave holds `count` unread bytes: the pty
    // passes typed bytes on asynchronously.
    void wait_until_unread(int count) const
    {
        int unread = 0;
        for (int round = 0; round < 5000; ++round) {
            if (ioctl(m_slave, FIONREAD, &unread) != 0 || unread >= count)
                break;
            poll(nullptr, 0, 1);
        }
        ASSERT_EQ(unread, count);
    }

private:
    int m_master = -1;
    int m_slave = -1;
    bool m_ok = false;
};

// Reads with ReadConsoleInputW until `count` records have come.
inline std::vector<key_record> read_keys(std::size_t count)
{
    std::vector<key_record> keys;
    while (keys.size() < count) {
        INPUT_RECORD records[4];
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(4, count - keys.size()));
        DWORD read = 0;
        if (!ReadConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), records, wanted, &read)) {
            ADD_FAILURE() << "ReadConsoleInputW failed after " << keys.size() << " records";
            break;
        }
        EXPECT_TRUE(read >= 1 && read <= wanted) << read;
        for (DWORD i = 0; i < read; ++i)
            keys.push_back(key_of(records[i]));
    }
    return keys;
}
