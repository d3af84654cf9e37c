#include "doubles/pty_stdout.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

#include "winapi_linux/console/output_lines.h"

namespace {

// Written behind the text to know when the master side has seen all of it:
// the kernel hands pty data over asynchronously, but in order.
constexpr char k_marker[] = "\x01\x02pty-sync\x03";

}  // namespace

pty_stdout::pty_stdout(bool keep_text) : m_keep(keep_text)
{
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&m_master, &m_slave, nullptr, &raw, nullptr) != 0 || pipe(m_stop) != 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
    std::cout.flush();
    std::fflush(stdout);
    m_saved_stdout = dup(STDOUT_FILENO);
    winapi_linux::console::flush_thread_output();
    dup2(m_slave, STDOUT_FILENO);
    winapi_linux::console::std_handles_changed();
    m_reader = std::thread([this] { drain(); });
}

pty_stdout::~pty_stdout()
{
    std::cout.flush();
    std::fflush(stdout);
    winapi_linux::console::flush_thread_output();
    dup2(m_saved_stdout, STDOUT_FILENO);
    winapi_linux::console::std_handles_changed();
    close(m_saved_stdout);
    const char stop = 0;
    (void)!write(m_stop[1], &stop, 1);
    m_reader.join();
    close(m_stop[0]);
    close(m_stop[1]);
    close(m_slave);
    close(m_master);
}

void pty_stdout::drain()
{
    char chunk[4096];
    for (;;) {
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = read(m_master, chunk, sizeof chunk);
            if (n > 0 && m_keep) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_bytes.append(chunk, static_cast<std::size_t>(n));
                m_arrived.notify_all();
            }
        }
    }
}

std::string pty_stdout::take()
{
    if (!m_keep)
        return {};
    // The console holds a line until its end; a test looks at it as it stands.
    winapi_linux::console::flush_thread_output();
    (void)!write(m_slave, k_marker, sizeof k_marker - 1);
    std::unique_lock<std::mutex> lock(m_mutex);
    // A safety net against a lost marker, not a timing assumption.
    m_arrived.wait_for(lock, std::chrono::seconds(30),
                       [this] { return m_bytes.find(k_marker) != std::string::npos; });
    const std::size_t end = m_bytes.find(k_marker);
    std::string text = m_bytes.substr(0, end);
    m_bytes.erase(0, end == std::string::npos ? end : end + sizeof k_marker - 1);
    return text;
}
