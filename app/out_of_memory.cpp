#include "app/out_of_memory.h"

#include <cstdlib>
#include <new>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Allocates nothing: there is nothing left to allocate with.
[[noreturn]] void OutOfMemory()
{
    static const char line[] = "inkprobe: out of memory: the run ends here (is a memory limit set, ulimit -v?)\n";
#ifdef _WIN32
    [[maybe_unused]] const int written = _write(2, line, sizeof line - 1);
#else
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
#endif
    // What was recorded is in its files frame by frame; the terminal's mode
    // comes back on the way out (the Windows console keeps its own).
#ifdef _WIN32
    std::_Exit(1);
#else
    std::quick_exit(1);
#endif
}

}  // namespace

void EndRunWhenMemoryRunsOut() { std::set_new_handler(OutOfMemory); }
