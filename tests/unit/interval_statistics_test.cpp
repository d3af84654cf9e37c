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

TEST(IntervalStatistics, GapsAreIntervalsOverALimit)
{
    interval_statistics stats;
    // The limit is as precise as the buckets (0.2 %): 9900 and 10100 lie
    // clearly on either side of 10000.
    for (const std::uint64_t v : {5000, 5000, 5000, 9900, 10100, 40000, 5000})
        stats.add(v);
    EXPECT_DOUBLE_EQ(stats.median(), 5000);
    EXPECT_EQ(stats.count_above(2 * stats.median()), 2u);
    EXPECT_EQ(stats.count_above(0), 7u);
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
    EXPECT_EQ(extreme.count_above(1e18), 1u);
}
