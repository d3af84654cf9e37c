// The intervals between reports, in microseconds, kept as a histogram so
// that a session of any length takes little memory: quantiles are within
// 0.2 % (exact below 512 µs), the smallest and largest are exact, and each
// bucket keeps the exact sum of its intervals, so the report rate is frames
// over time.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace report {

// What the intervals say about the device's report rate. Intervals more
// than twice the typical one are gaps (a pause, a hiccup): they end a run
// of reports, and the rate and jitter come from the intervals within runs.
struct report_rate {
    std::uint64_t counted = 0;  // intervals within runs
    std::uint64_t gaps = 0;
    double typical_us = 0.0;    // the mean of the middle half of all intervals
    double mean_us = 0.0;       // of the intervals within runs
    double deviation_us = 0.0;  // their standard deviation: the jitter
    // Intervals over their total duration; unknown (false) when that
    // duration is 0, as with identical timestamps.
    bool known = false;
    double hz = 0.0;
};

class interval_statistics {
public:
    void add(std::uint64_t microseconds);

    std::uint64_t count() const { return m_count; }
    std::uint64_t minimum() const { return m_count == 0 ? 0 : m_minimum; }
    std::uint64_t maximum() const { return m_maximum; }
    // The nearest-rank quantile (q from 0 to 1): the smallest interval with
    // at least q of all at or below it; 0 when there is none.
    double quantile(double q) const;
    double median() const { return quantile(0.5); }
    // The mean of the middle half of the intervals: unlike the median it
    // does not flip between the two values a millisecond-stamped rate
    // alternates between, and unlike the mean no gap moves it.
    double typical() const;
    report_rate rate() const;
    // Each bucket that holds intervals, shortest first: the mean of its
    // intervals and how many there are.
    std::vector<std::pair<double, std::uint64_t>> buckets() const;

private:
    struct bucket {
        std::uint32_t count = 0;
        double sum = 0.0;      // exact up to 2^53 µs (285 years)
        double squares = 0.0;
    };
    std::vector<bucket> m_buckets;
    std::uint64_t m_count = 0;
    std::uint64_t m_minimum = 0;
    std::uint64_t m_maximum = 0;
};

// A gap is an interval more than this many times the typical one.
inline constexpr double k_gap_factor = 2.0;

}  // namespace report
