// Raw terminal input, and the user's own mode on every way out: at exit, on
// any signal that ends the process, and while it is stopped.
#include "winapi_linux/console/raw_mode.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Read by the signal handlers. g_saved and g_raw are written only while
// g_fd is -1; g_raw_applied tells whether the terminal is in g_raw now.
termios g_saved;
termios g_raw;
volatile std::sig_atomic_t g_fd = -1;
volatile std::sig_atomic_t g_raw_applied = 0;

// Signals whose default action ends the process. ISIG is off, so the
// terminal itself raises none of them; they come from other processes
// (kill, a closed terminal window, a service manager), timers, or a fault.
constexpr int ending_signals[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGINT,  SIGUSR1, SIGUSR2,   SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGSTKFLT, SIGPWR,
                                  SIGSYS,  SIGTRAP, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,    SIGILL};
// Signals that stop the process: the terminal is the user's while it is stopped.
constexpr int stopping_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// A background process that sets the terminal's mode is stopped for it
// (SIGTTOU); only the foreground may touch it. A terminal that is not the
// controlling one (tcgetpgrp fails) has no background.
bool in_foreground(int fd)
{
    const pid_t foreground = tcgetpgrp(fd);
    return foreground < 0 || foreground == getpgrp();
}

void put_saved_mode()
{
    const int fd = g_fd;
    if (fd >= 0 && g_raw_applied && in_foreground(fd)) {
        tcsetattr(fd, TCSANOW, &g_saved);
        g_raw_applied = 0;
    }
}

// `again`: whatever the flag says, the mode may have been changed meanwhile.
void put_raw_mode(bool again)
{
    const int fd = g_fd;
    if (fd < 0 || (g_raw_applied && !again) || !in_foreground(fd))
        return;
    g_raw_applied = tcsetattr(fd, TCSANOW, &g_raw) == 0 ? 1 : 0;
}

// Whether the process runs under an address-space limit (ulimit -v): a
// fault then most likely is memory that could not be had, a stack that
// could not grow or a library's allocation that failed unchecked.
bool memory_is_limited()
{
    rlimit limit {};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

void restore_on_signal(int signal_number)
{
    const int saved_errno = errno;
    put_saved_mode();
    if ((signal_number == SIGSEGV || signal_number == SIGBUS) && memory_is_limited()) {
        static const char line[] = "inkprobe: out of memory: the run ends here (is a memory limit set, ulimit -v?)\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
        _exit(1);
    }
    errno = saved_errno;
    // SA_RESETHAND has put the default action back; it ends the process as
    // soon as the handler returns and the signal is unblocked, so the exit
    // status still names the signal.
    std::raise(signal_number);
}

// Stops the way the signal's default action would, with the user's mode on
// the terminal, and puts raw mode back once continued.
void stop_on_signal(int signal_number)
{
    const int saved_errno = errno;
    put_saved_mode();

    struct sigaction mine {};
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(signal_number, &stop, &mine);
    sigset_t just_this;
    sigset_t previous;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, &previous);
    // Stops here; in an orphaned process group (no shell to continue it)
    // the kernel discards the stop and the run goes on at once.
    raise(signal_number);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    sigaction(signal_number, &mine, nullptr);

    put_raw_mode(false);
    errno = saved_errno;
}

// Also after a SIGSTOP, which cannot be caught, and after the shell has set
// its own mode while the process was stopped.
void raw_again_on_continue(int)
{
    const int saved_errno = errno;
    put_raw_mode(true);
    errno = saved_errno;
}

bool default_action(int signal_number)
{
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) != 0)
        return false;
    // An ignored signal (nohup) or someone else's handler is left alone.
    return !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_DFL;
}

void handle(int signal_number, void (*handler)(int), int flags)
{
    if (!default_action(signal_number))
        return;
    struct sigaction action {};
    action.sa_handler = handler;
    // One handler at a time: they share the saved modes.
    sigemptyset(&action.sa_mask);
    for (int other : ending_signals)
        sigaddset(&action.sa_mask, other);
    for (int other : stopping_signals)
        sigaddset(&action.sa_mask, other);
    sigaddset(&action.sa_mask, SIGCONT);
    action.sa_flags = flags;
    sigaction(signal_number, &action, nullptr);
}

void install_restorers()
{
    winapi_linux::console::keep_a_stack_for_faults();
    std::atexit(winapi_linux::console::restore_terminal_mode);
    // A run that must end at once from any thread (out of memory) leaves
    // by quick_exit, which runs no destructors under the other threads.
    std::at_quick_exit(winapi_linux::console::restore_terminal_mode);
    for (int signal_number : ending_signals)
        handle(signal_number, restore_on_signal, SA_RESETHAND | SA_ONSTACK);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        handle(signal_number, restore_on_signal, SA_RESETHAND);
    for (int signal_number : stopping_signals)
        handle(signal_number, stop_on_signal, SA_RESTART);
    handle(SIGCONT, raw_again_on_continue, SA_RESTART);
}

// The signal handlers read the modes while g_fd says they are set. SIGTTOU
// stays open: blocked, it would let a background process set the mode.
void block_handlers(sigset_t& previous)
{
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
}

}  // namespace

namespace winapi_linux::console {

// A fault on a stack that is no longer usable (one that cannot grow under
// a memory limit, one a failed allocation left in ruins) still runs its
// handler: on a stack of the thread's own, set aside before it is needed.
void keep_a_stack_for_faults()
{
    alignas(16) thread_local char fault_stack[64 * 1024];
    stack_t now {};
    if (sigaltstack(nullptr, &now) == 0 && !(now.ss_flags & SS_DISABLE))
        return;  // the thread has one (a sanitizer's, say): it stays
    stack_t stack {};
    stack.ss_sp = fault_stack;
    stack.ss_size = sizeof fault_stack;
    sigaltstack(&stack, nullptr);
}

bool enter_raw_mode(int fd)
{
    termios mode {};
    if (tcgetattr(fd, &mode) != 0)
        return false;
    static std::once_flag restorers;
    std::call_once(restorers, install_restorers);

    restore_terminal_mode();
    sigset_t previous;
    block_handlers(previous);
    g_saved = mode;
    // IXON off keeps Ctrl+S from freezing the trace output; ICRNL off makes
    // Enter arrive as the CR the terminal sends.
    mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    g_raw = mode;
    // Started in the background, the process is stopped here (SIGTTOU)
    // until the shell brings it to the foreground, as other full-screen
    // programs are.
    const bool raw = tcsetattr(fd, TCSANOW, &g_raw) == 0;
    if (raw) {
        g_raw_applied = 1;
        g_fd = fd;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return raw;
}

void restore_terminal_mode()
{
    sigset_t previous;
    block_handlers(previous);
    put_saved_mode();
    g_fd = -1;
    g_raw_applied = 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

int suspend_key()
{
    const int fd = g_fd;
    if (fd < 0 || !(g_saved.c_lflag & ISIG) || g_saved.c_cc[VSUSP] == _POSIX_VDISABLE)
        return -1;
    return g_saved.c_cc[VSUSP];
}

}  // namespace winapi_linux::console
