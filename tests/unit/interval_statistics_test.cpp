#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "report/interval_statistics.h"

using report::interval_statistics;

namespace {

// The nearest-rank quantile of the values themselves.
double exact_quantile(std::vector<std::uint64_t> values, double q)
{
    std::sort(values.begin(), values.end());
    const auto rank = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(q * values.size())));
    return static_cast<double>(values[rank - 1]);
}

}  // namespace

TEST(IntervalStatistics, QuantilesWithinTheBucketsPrecision)
{
    std::mt19937 random(7);
    struct {
        const char* name;
        std::vector<std::uint64_t> values;
    } cases[] = {
        {"one", {7519}},
        {"133 Hz rounded to microseconds", {7518, 7519, 7519, 7518, 7519, 7519, 7518}},
        {"small, exact", {3, 1, 2, 500, 4}},
        {"200 Hz with gaps", {5000, 5000, 5000, 5000, 40000, 5000, 5000, 5000, 25000, 5000}},
        {"spread", {}},
    };
    std::uniform_int_distribution<std::uint64_t> spread(1, 2000000);
    for (int i = 0; i < 5000; ++i)
        cases[4].values.push_back(spread(random));

    for (const auto& c : cases) {
        interval_statistics stats;
        for (const std::uint64_t v : c.values)
            stats.add(v);
        EXPECT_EQ(stats.count(), c.values.size()) << c.name;
        EXPECT_EQ(stats.maximum(), *std::max_element(c.values.begin(), c.values.end())) << c.name;
        EXPECT_EQ(stats.minimum(), *std::min_element(c.values.begin(), c.values.end())) << c.name;
        for (const double q : {0.0, 0.5, 0.99, 1.0}) {
            const double expected = exact_quantile(c.values, q);
            EXPECT_NEAR(stats.quantile(q), expected, expected / 500.0 + 1e-9) << c.name << " q=" << q;
        }
    }
}

// Report intervals as tablets stamp them, each with the rate its pen
// really has; the rate must be frames over time within runs (gaps, over
// twice the typical interval, left out), not 1 / the median.
TEST(IntervalStatistics, RateIsFramesOverTimeWithinRuns)
{
    struct {
        const char* name;
        std::vector<std::uint64_t> values;
        double true_hz;      // 0: no rate can be known
        std::uint64_t gaps;
    } cases[] = {
        {"133 Hz stamped to the millisecond", {}, 133.0, 0},
        {"200 Hz with alternating jitter of 0.3 ms", {}, 200.0, 0},
        {"200 Hz with two gaps", {5000, 5000, 5000, 40000, 5000, 5000, 25000, 5000, 5000, 5000}, 200.0, 2},
        {"1000 Hz, a USB frame late and the next early", {1000, 1000, 2000, 0, 1000, 1000, 1000, 1000}, 1000.0, 0},
        {"60 Hz", {16667, 16666, 16667, 16667, 16666, 16667}, 60.0, 0},
        {"identical timestamps", {0, 0, 0, 0}, 0.0, 0},
    };
    // A 133 Hz pen polled over USB every millisecond: its reports carry the
    // time of the poll that took them.
    for (int i = 1; i <= 400; ++i)
        cases[0].values.push_back((i * 1000000ull / 133) / 1000 * 1000 - ((i - 1) * 1000000ull / 133) / 1000 * 1000);
    for (int i = 0; i < 400; ++i)
        cases[1].values.push_back(i % 2 == 0 ? 4700 : 5300);

    for (const auto& c : cases) {
        interval_statistics stats;
        for (const std::uint64_t v : c.values)
            stats.add(v);
        const report::report_rate rate = stats.rate();
        // What the intervals themselves say: those not over twice the mean
        // of the middle half, over their total duration.
        std::vector<std::uint64_t> sorted = c.values;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t low = sorted.size() / 4, high = sorted.size() - sorted.size() / 4;
        double middle = 0;
        for (std::size_t i = low; i < high; ++i)
            middle += static_cast<double>(sorted[i]);
        middle /= static_cast<double>(high - low);
        double duration = 0, squares = 0;
        std::uint64_t counted = 0;
        for (const std::uint64_t v : c.values) {
            if (static_cast<double>(v) > 2 * middle)
                continue;
            ++counted;
            duration += static_cast<double>(v);
            squares += static_cast<double>(v) * static_cast<double>(v);
        }
        EXPECT_EQ(rate.gaps, c.gaps) << c.name;
        EXPECT_EQ(rate.counted, counted) << c.name;
        EXPECT_NEAR(rate.typical_us, middle, middle / 500.0 + 1e-9) << c.name;
        if (c.true_hz == 0.0) {
            EXPECT_FALSE(rate.known) << c.name;
            EXPECT_EQ(rate.hz, 0.0) << c.name;
            continue;
        }
        ASSERT_TRUE(rate.known) << c.name;
        EXPECT_NEAR(rate.hz, counted * 1e6 / duration, 1e-6) << c.name;
        EXPECT_NEAR(rate.hz, c.true_hz, c.true_hz / 100.0) << c.name;
        const double mean = duration / static_cast<double>(counted);
        EXPECT_NEAR(rate.mean_us, mean, 1e-6) << c.name;
        EXPECT_NEAR(rate.deviation_us, std::sqrt(squares / static_cast<double>(counted) - mean * mean), 1e-3)
            << c.name;
    }
}

TEST(IntervalStatistics, EmptyAndExtremeValues)
{
    interval_statistics empty;
    EXPECT_EQ(empty.count(), 0u);
    EXPECT_EQ(empty.median(), 0.0);
    EXPECT_EQ(empty.maximum(), 0u);

    interval_statistics extreme;
    extreme.add(0);
    extreme.add(UINT64_MAX);
    EXPECT_EQ(extreme.maximum(), UINT64_MAX);
    EXPECT_EQ(extreme.quantile(0.5), 0.0);
    const report::report_rate rate = extreme.rate();
    EXPECT_EQ(rate.counted + rate.gaps, 2u);
    EXPECT_TRUE(std::isfinite(rate.hz) && std::isfinite(rate.deviation_us));
    EXPECT_FALSE(empty.rate().known);
}
