// One 20-property packet through TracePackets into a pseudo-terminal and
// the headless raster, next to one write(2) of the same bytes.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "doubles/pty_stdout.h"
#include "benchmark_run.h"
#include "inventory/property_catalogue.h"
#include "winapi_linux/window/headless_window.h"
#include "winapi_linux/window/window_handles.h"
#include "stylus/packet_trace.h"
#include "stylus/session_state.h"

namespace {

LONG g_packet[k_desired_size];
std::string g_packetBytes;

void TracePacket(benchmark::State& state)
{
    pty_stdout terminal(false);
    for (auto _ : state)
        TracePackets(true, 1, k_desired_size, g_packet);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_packetBytes.size()));
}
BENCHMARK(TracePacket);

void WriteSameBytes(benchmark::State& state)
{
    pty_stdout terminal(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(::write(STDOUT_FILENO, g_packetBytes.data(), g_packetBytes.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_packetBytes.size()));
}
BENCHMARK(WriteSameBytes);

// For reference: the same write after some microseconds of other work, as a
// trace makes it. The terminal's reader has gone to sleep by then, and the
// kernel's cost of waking it is part of every such write.
void WriteSameBytesAfterWork(benchmark::State& state)
{
    pty_stdout terminal(false);
    const std::chrono::nanoseconds work(state.range(0));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < work) {
        }
        benchmark::DoNotOptimize(::write(STDOUT_FILENO, g_packetBytes.data(), g_packetBytes.size()));
    }
}
BENCHMARK(WriteSameBytesAfterWork)->Arg(1000)->Arg(4000);

// Keeps each benchmark's time per iteration for the closing comparison.
class ComparingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        }
    }
    struct time_taken {
        double wall;
        double cpu;
    };
    std::map<std::string, time_taken> times;
};

// A session as on a pen that reports all twenty properties.
void SetUpSession(HWND window)
{
    g_hwnd = window;
    for (std::size_t j = 0; j < k_desired_size; ++j) {
        g_props.push_back(PACKET_PROPERTY{g_desc[j], PROPERTY_METRICS{0, 32767, PROPERTY_UNITS_CENTIMETERS, 1000.0f}});
        g_packet[j] = static_cast<LONG>(1000 + 37 * j);
    }
    g_inkToDeviceScaleX = 1.0f;
    g_inkToDeviceScaleY = 1.0f;
    BuildPropertyMapsQuietly();

    pty_stdout terminal;
    TracePackets(true, 1, k_desired_size, g_packet);
    g_packetBytes = terminal.take();
}

}  // namespace

int main(int argc, char** argv)
{
    ComparingReporter reporter;
    return RunBenchmarks(argc, argv, SetUpSession, &reporter, [&reporter] {
        const auto trace = reporter.times.find("TracePacket");
        const auto write = reporter.times.find("WriteSameBytes");
        if (trace != reporter.times.end() && write != reporter.times.end() && write->second.wall > 0.0) {
            // CPU beside wall time: a write that wakes the terminal's reader each
            // time costs the kernel more than one of a tight loop of writes.
            const auto& [trace_wall, trace_cpu] = trace->second;
            const auto& [write_wall, write_cpu] = write->second;
            std::printf("one packet (%zu bytes): TracePackets %.0f ns, one write(2) %.0f ns, ratio %.1f\n",
                        g_packetBytes.size(), trace_wall, write_wall, trace_wall / write_wall);
            std::printf("CPU of the calling thread: TracePackets %.0f ns, one write(2) %.0f ns, ratio %.1f\n",
                        trace_cpu, write_cpu, write_cpu > 0.0 ? trace_cpu / write_cpu : 0.0);
        }
    });
}
