/*
 * Starts an Xvfb process for the lifetime of the object and learns over a pipe which display it
 * chose. The constructor blocks until the number has arrived, the pipe has closed or a wait has
 * run out; m_name is set only if at least one character came. A positive m_pid marks a child that
 * stop() still has to end and reap.
 */
#include "xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Xvfb writes the display number it chose to this fd once it accepts clients.
constexpr int k_display_fd = 3;
constexpr int k_start_bound_ms = 20000;

}  // namespace

xvfb_server::xvfb_server()
{
    int number_pipe[2];
    if (pipe2(number_pipe, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 lacks the close-on-exec flag, so it alone survives into Xvfb; the "3"
    // among the arguments must match k_display_fd.
    posix_spawn_file_actions_adddup2(&actions, number_pipe[1], k_display_fd);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* arguments[] = {"Xvfb", "-displayfd", "3", "-screen", "0",
                               "1280x1024x24", "-nolisten", "tcp", "-noreset", nullptr};
    const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end still open, an Xvfb that dies early would never show as end of
    // file, and the loop would sit out the full bound.
    close(number_pipe[1]);
    if (spawned != 0) {
        m_pid = -1;
        close(number_pipe[0]);
        return;
    }

    std::string number;
    // Reads up to the line end, so "99" and a newline give the name ":99".
    for (;;) {
        pollfd readable{number_pipe[0], POLLIN, 0};
        if (poll(&readable, 1, k_start_bound_ms) <= 0)
            break;
        char c;
        if (read(number_pipe[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(number_pipe[0]);
    if (number.empty()) {
        stop();
        return;
    }
    m_name = ":" + number;
}

xvfb_server::~xvfb_server() { stop(); }

// Resetting m_pid makes a second call do nothing, as when the destructor follows a failed start.
// waitpid keeps the ended server from staying a zombie.
void xvfb_server::stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status;
        waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
}
