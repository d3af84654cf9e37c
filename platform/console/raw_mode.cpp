// Raw terminal input and its restore at exit and on termination signals.
#include "platform/console/raw_mode.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include <termios.h>

namespace {

// Read by the signal handler: g_saved is written only while g_saved_fd is -1.
termios g_saved;
volatile std::sig_atomic_t g_saved_fd = -1;

// ISIG is off, so the terminal itself raises none of these; they come from
// other processes (kill, a closed terminal window, a service manager).
constexpr int restoring_signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};

void restore_on_signal(int signal_number)
{
    const int saved_errno = errno;
    const int fd = g_saved_fd;
    if (fd >= 0)
        tcsetattr(fd, TCSANOW, &g_saved);
    errno = saved_errno;
    // SA_RESETHAND has put the default action back; it ends the process as
    // soon as the handler returns and the signal is unblocked, so the exit
    // status still names the signal.
    std::raise(signal_number);
}

void install_restorers()
{
    std::atexit(platform::console::restore_terminal_mode);
    for (int signal_number : restoring_signals) {
        struct sigaction previous {};
        if (sigaction(signal_number, nullptr, &previous) != 0)
            continue;
        // An ignored signal (nohup) or someone else's handler is left alone.
        if ((previous.sa_flags & SA_SIGINFO) || previous.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = restore_on_signal;
        sigemptyset(&action.sa_mask);
        for (int other : restoring_signals)
            sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESETHAND;
        sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace

namespace platform::console {

bool enter_raw_mode(int fd)
{
    termios mode {};
    if (tcgetattr(fd, &mode) != 0)
        return false;
    static std::once_flag restorers;
    std::call_once(restorers, install_restorers);

    restore_terminal_mode();
    g_saved = mode;
    g_saved_fd = fd;

    // IXON off keeps Ctrl+S from freezing the trace output; ICRNL off makes
    // Enter arrive as the CR the terminal sends.
    mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &mode) != 0) {
        g_saved_fd = -1;
        return false;
    }
    return true;
}

void restore_terminal_mode()
{
    const int fd = g_saved_fd;
    if (fd < 0)
        return;
    tcsetattr(fd, TCSANOW, &g_saved);
    g_saved_fd = -1;
}

}  // namespace platform::console
