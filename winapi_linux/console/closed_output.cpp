// A reader that goes away (`inkprobe | head -1`, a pager quit early) must
// not end the run: with SIGPIPE ignored a write to it fails with EPIPE, the
// stream lines are lost, and the run goes on to its normal end and exit
// status, the terminal's mode restored.
#include <csignal>

namespace {

struct closed_output_survivor {
    closed_output_survivor()
    {
        std::signal(SIGPIPE, SIG_IGN);
    }
} g_survivor;

}  // namespace
