// The terminal's mode comes back when a process that uses the console
// input ends, by exit or by a termination signal.
#include <csignal>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/wait.h>

#include "console_input_support.h"

namespace {

enum class ending { exit, signal };

struct ending_case {
    const char* name;
    ending how;
    int signal_number;          // sent by the parent for ending::signal
    int ignored_signal;         // set to SIG_IGN in the child before first use, 0 for none
    int expected_death_signal;  // 0: a normal exit with status 0
};

// Runs a child that uses the console input on the pty's slave, reports back
// once raw mode is on, and then ends as the case says. Returns its wait status.
int run_child(pseudo_terminal& terminal, const ending_case& c, termios& mode_while_running)
{
    int ready[2];
    int go[2];  // closed by the parent once it has looked at the mode
    if (pipe(ready) != 0 || pipe(go) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(go[1]);
        const rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT would dump one
        if (c.ignored_signal != 0)
            std::signal(c.ignored_signal, SIG_IGN);
        dup2(terminal.slave(), STDIN_FILENO);
        FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
        if (write(ready[1], "r", 1) != 1)
            _exit(90);
        if (c.how == ending::exit) {
            char unused;
            if (read(go[0], &unused, 1) < 0)
                _exit(91);
            std::exit(0);
        }
        for (;;)
            pause();
    }
    close(ready[1]);
    close(go[0]);
    char byte = 0;
    const bool reported = child > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (child < 0) {
        close(go[1]);
        return -1;
    }
    mode_while_running = terminal.mode();
    close(go[1]);
    if (c.how == ending::signal) {
        if (c.ignored_signal != 0)
            kill(child, c.ignored_signal);
        kill(child, c.signal_number);
    }
    // A child that survives its signal would keep the test waiting for good;
    // past a generous bound it is killed, which fails the case.
    int status = 0;
    pid_t ended = 0;
    for (int round = 0; round < 5000 && (ended = waitpid(child, &status, WNOHANG)) == 0; ++round)
        poll(nullptr, 0, 1);
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    return reported ? status : -1;
}

}  // namespace

TEST(ConsoleInputEnding, RestoresTheTerminalModeAndKeepsTheExitStatus)
{
    const ending_case cases[] = {
        {"SIGTERM", ending::signal, SIGTERM, 0, SIGTERM},
        {"SIGHUP", ending::signal, SIGHUP, 0, SIGHUP},
        {"SIGQUIT", ending::signal, SIGQUIT, 0, SIGQUIT},
        {"SIGINT", ending::signal, SIGINT, 0, SIGINT},
        // Signals that end a process without anyone meaning to end a terminal program
        {"SIGUSR1", ending::signal, SIGUSR1, 0, SIGUSR1},
        {"SIGALRM", ending::signal, SIGALRM, 0, SIGALRM},
        {"SIGABRT", ending::signal, SIGABRT, 0, SIGABRT},
        {"SIGRTMIN", ending::signal, SIGRTMIN, 0, SIGRTMIN},
        {"exit", ending::exit, 0, 0, 0},
        // nohup's ignored SIGHUP stays ignored; the SIGTERM after it ends the child
        {"ignored SIGHUP", ending::signal, SIGTERM, SIGHUP, SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pseudo_terminal terminal;
        ASSERT_TRUE(terminal.ok());
        const termios original = terminal.mode();
        ASSERT_TRUE(original.c_lflag & ECHO);
        ASSERT_TRUE(original.c_lflag & ICANON);

        termios while_running{};
        const int status = run_child(terminal, c, while_running);
        ASSERT_NE(status, -1);
        EXPECT_FALSE(while_running.c_lflag & (ECHO | ICANON));

        if (c.expected_death_signal != 0) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.expected_death_signal);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        const termios after = terminal.mode();
        EXPECT_EQ(after.c_lflag, original.c_lflag);
        EXPECT_EQ(after.c_iflag, original.c_iflag);
        EXPECT_TRUE((after.c_lflag & (ECHO | ICANON)) == (ECHO | ICANON));
    }
}
