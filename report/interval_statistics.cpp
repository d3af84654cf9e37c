/*
 * Sorts intervals into buckets whose width grows with the value, and computes quantiles and rates
 * from the bucket totals alone. add places an interval through bucket_of and updates that bucket's
 * count, sum and sum of squares; value_of goes back from an index to a length for quantile. rate
 * first asks typical for the usual interval, then splits the buckets into gaps and runs by it. The
 * results sum the bucket counts rather than use m_count, because a full bucket stops counting
 * while m_count goes on.
 */
#include "report/interval_statistics.h"

#include <algorithm>
#include <cmath>

namespace report {

namespace {

// Below 512 every microsecond has its bucket; above, each doubling is cut
// into 256 buckets.
constexpr std::uint64_t k_exact = 512;
constexpr std::uint64_t k_per_doubling = 256;

int bit_width(std::uint64_t v)
{
    int width = 0;
    for (; v != 0; v >>= 1)
        ++width;
    return width;
}

std::size_t bucket_of(std::uint64_t v)
{
    if (v < k_exact)
        return static_cast<std::size_t>(v);
    // The shift leaves the top nine bits, a number from 256 to 511. For 1000 the width is 10 and
    // the shift 1, so 500 - 256 = 244 and the index is 512 + 0 + 244 = 756.
    const int shift = bit_width(v) - 9;
    return static_cast<std::size_t>(k_exact + (shift - 1) * k_per_doubling + ((v >> shift) - k_per_doubling));
}

// The middle of a bucket's range.
double value_of(std::size_t bucket)
{
    if (bucket < k_exact)
        return static_cast<double>(bucket);
    const std::size_t shift = (bucket - k_exact) / k_per_doubling + 1;
    // Undoes bucket_of: index 756 gives shift 1 and (256 + 244) << 1 = 1000, and half the width of
    // 2 makes 1001.
    const std::uint64_t lower = (k_per_doubling + (bucket - k_exact) % k_per_doubling) << shift;
    return static_cast<double>(lower) + static_cast<double>(std::uint64_t{1} << shift) / 2.0;
}

}  // namespace

void interval_statistics::add(std::uint64_t microseconds)
{
    const std::size_t index = bucket_of(microseconds);
    if (index >= m_buckets.size())
        m_buckets.resize(index + 1);
    bucket& b = m_buckets[index];
    // A count that would wrap stays at its limit, and so do its sums.
    if (b.count != UINT32_MAX) {
        ++b.count;
        const auto value = static_cast<double>(microseconds);
        b.sum += value;
        b.squares += value * value;
    }
    // The first interval sets the minimum outright, since the initial 0 would win every
    // comparison.
    m_minimum = m_count == 0 ? microseconds : std::min(m_minimum, microseconds);
    m_maximum = std::max(m_maximum, microseconds);
    ++m_count;
}

double interval_statistics::quantile(double q) const
{
    if (m_count == 0)
        return 0.0;
    std::uint64_t total = 0;
    for (const bucket& b : m_buckets)
        total += b.count;
    // Half of 5 intervals is 2.5, rounded up to rank 3; q = 0 gives 0, which the next line lifts
    // to rank 1.
    const double wanted = std::ceil(std::clamp(q, 0.0, 1.0) * static_cast<double>(total));
    const std::uint64_t rank = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(wanted));
    std::uint64_t seen = 0;
    for (std::size_t index = 0; index < m_buckets.size(); ++index) {
        seen += m_buckets[index].count;
        // The clamp keeps a bucket's middle within what was measured: a lone interval of 1000 has
        // the middle 1001 but is returned as 1000.
        if (seen >= rank)
            return std::clamp(value_of(index), static_cast<double>(m_minimum), static_cast<double>(m_maximum));
    }
    return static_cast<double>(m_maximum);
}

double interval_statistics::typical() const
{
    std::uint64_t total = 0;
    for (const bucket& b : m_buckets)
        total += b.count;
    if (total == 0)
        return 0.0;
    // Ranks [low, high) are the middle half; a bucket counts with the
    // share of its intervals that lie there, at their own mean.
    const std::uint64_t low = total / 4;
    // Both ends lose the same number: 10 intervals keep ranks 2 to 7, and fewer than 4 lose none,
    // so high is above low.
    const std::uint64_t high = total - total / 4;
    double sum = 0.0;
    std::uint64_t seen = 0;
    for (const bucket& b : m_buckets) {
        const std::uint64_t first = std::max(seen, low);
        const std::uint64_t end = std::min(seen + b.count, high);
        // This also passes over empty buckets, whose mean would be 0 / 0.
        if (end > first)
            sum += static_cast<double>(end - first) * (b.sum / b.count);
        seen += b.count;
        if (seen >= high)
            break;
    }
    return sum / static_cast<double>(high - low);
}

report_rate interval_statistics::rate() const
{
    report_rate rate;
    if (m_count == 0)
        return rate;
    rate.typical_us = typical();
    const double limit = k_gap_factor * rate.typical_us;
    double duration = 0.0;
    double squares = 0.0;
    for (const bucket& b : m_buckets) {
        if (b.count == 0)
            continue;
        // A bucket is 0.4 % wide: its intervals fall on one side together.
        if (b.sum / b.count > limit) {
            rate.gaps += b.count;
            continue;
        }
        rate.counted += b.count;
        duration += b.sum;
        squares += b.squares;
    }
    if (rate.counted == 0)
        return rate;
    const auto n = static_cast<double>(rate.counted);
    rate.mean_us = duration / n;
    // Rounding can take the mean square just below the squared mean, and the root of a negative
    // number would be NaN.
    rate.deviation_us = std::sqrt(std::max(0.0, squares / n - rate.mean_us * rate.mean_us));
    rate.known = duration > 0.0;
    rate.hz = rate.known ? n * 1000000.0 / duration : 0.0;
    return rate;
}

std::vector<std::pair<double, std::uint64_t>> interval_statistics::buckets() const
{
    std::vector<std::pair<double, std::uint64_t>> found;
    for (const bucket& b : m_buckets) {
        if (b.count > 0)
            found.emplace_back(b.sum / b.count, b.count);
    }
    return found;
}

}  // namespace report
