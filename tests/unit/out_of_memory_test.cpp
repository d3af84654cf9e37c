/*
 * Checks how the program ends when memory runs out, on the main thread or another, and what it
 * reports when its timer cannot start. The failing scenarios run in the child process of a death
 * test, because they exit or limit the address space for good, while the parent checks the exit
 * code and standard error. Both tests are skipped under a sanitizer.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <new>
#include <thread>

#include "app/optional_reports.h"
#include "app/output_streams.h"
#include "app/out_of_memory.h"

namespace {

// A sanitizer's allocator answers a failed allocation itself, and maps far
// more than a limit on the address space leaves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool k_sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool k_sanitized = true;
#else
constexpr bool k_sanitized = false;
#endif
#else
constexpr bool k_sanitized = false;
#endif

// An allocation no machine can give.
void AllocateTooMuch()
{
    // A quarter of the largest size, about 2^62 bytes with 64-bit sizes. The operator is called
    // directly because a compiler may leave out a new expression whose result is unused.
    void* never = ::operator new(std::numeric_limits<std::size_t>::max() / 4);
    ::operator delete(never);
}

// Leaves this process a megabyte of address space beyond what it maps now:
// no thread stack fits.
void LimitAddressSpace()
{
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    // The first figure in statm is the mapped size in pages: 10000 pages of 4096 bytes give
    // 40960000 bytes, and the limit lies 1048576 above that.
    const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit limit{now + (1 << 20), now + (1 << 20)};
    setrlimit(RLIMIT_AS, &limit);
}

}  // namespace

TEST(OutOfMemory, EndsTheRunWithOneLineOnAnyThread)
{
    if (k_sanitized)
        GTEST_SKIP() << "the sanitizer's allocator reports a failed allocation itself";
    const char* const line = "^inkprobe: out of memory: the run ends here \\(is a memory limit set, ulimit -v\\?\\)\n$";
    EXPECT_EXIT(
        {
            EndRunWhenMemoryRunsOut();
            AllocateTooMuch();
        },
        ::testing::ExitedWithCode(1), line);
    EXPECT_EXIT(
        {
            EndRunWhenMemoryRunsOut();
            std::thread other(AllocateTooMuch);
            other.join();
        },
        ::testing::ExitedWithCode(1), line);
}

TEST(OutOfMemory, ATimerThatCannotStartIsSaidBeforeTheRun)
{
    if (k_sanitized)
        GTEST_SKIP() << "the sanitizer needs more address space than the limit leaves";
    // The limit has to be set before the reports are built, as the timer is to fail while they are
    // constructed. Exit code 3 marks a missing failure text.
    EXPECT_EXIT(
        {
            RunOptions options;
            options.seconds = 5;
            OutputStreams streams;
            LimitAddressSpace();
            OptionalReports reports(options, streams);
            std::fputs(reports.StartFailure().c_str(), stderr);
            std::exit(reports.StartFailure().empty() ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "^cannot start the --seconds timer: .+$");
    // The counterpart without a limit, in the parent process: the timer starts and the text stays
    // empty.
    RunOptions options;
    options.seconds = 0.01;
    OutputStreams streams;
    OptionalReports reports(options, streams);
    EXPECT_EQ(reports.StartFailure(), "");
}
