// The google-benchmark programs' common road: the trace drawing into a
// headless window, the session set up on it, the registered benchmarks
// run, then what the program does with their results.
#pragma once

#include <iostream>
#include <sstream>

#include <benchmark/benchmark.h>

#include "headless_drawing.h"
#include "stylus/session_state.h"

// The property maps, without the listing BuildPropertyMaps prints.
inline void BuildPropertyMapsQuietly()
{
    std::ostringstream listings;
    std::streambuf* previous = std::cout.rdbuf(listings.rdbuf());
    BuildPropertyMaps();
    std::cout.rdbuf(previous);
}

// `reporter` null for the console's own; `after` runs while the window is
// still there. 1 when there is no window or an argument is not known.
template <class SetUp, class After>
int RunBenchmarks(int argc, char** argv, SetUp set_up, benchmark::BenchmarkReporter* reporter, After after)
{
    headless_drawing drawing;
    HWND window = drawing.window();
    if (window == nullptr)
        return 1;
    set_up(window);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (reporter != nullptr)
        benchmark::RunSpecifiedBenchmarks(reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    after();
    return 0;
}
