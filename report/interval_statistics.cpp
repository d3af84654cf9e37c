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
    const int shift = bit_width(v) - 9;
    return static_cast<std::size_t>(k_exact + (shift - 1) * k_per_doubling + ((v >> shift) - k_per_doubling));
}

// The middle of a bucket's range.
double value_of(std::size_t bucket)
{
    if (bucket < k_exact)
        return static_cast<double>(bucket);
    const std::size_t shift = (bucket - k_exact) / k_per_doubling + 1;
    const std::uint64_t lower = (k_per_doubling + (bucket - k_exact) % k_per_doubling) << shift;
    return static_cast<double>(lower) + static_cast<double>(std::uint64_t{1} << shift) / 2.0;
}

}  // namespace

void interval_statistics::add(std::uint64_t microseconds)
{
    const std::size_t bucket = bucket_of(microseconds);
    if (bucket >= m_buckets.size())
        m_buckets.resize(bucket + 1);
    // A count that would wrap stays at its limit.
    if (m_buckets[bucket] != UINT32_MAX)
        ++m_buckets[bucket];
    m_minimum = m_count == 0 ? microseconds : std::min(m_minimum, microseconds);
    m_maximum = std::max(m_maximum, microseconds);
    ++m_count;
}

double interval_statistics::quantile(double q) const
{
    if (m_count == 0)
        return 0.0;
    std::uint64_t total = 0;
    for (const std::uint32_t n : m_buckets)
        total += n;
    const double wanted = std::ceil(std::clamp(q, 0.0, 1.0) * static_cast<double>(total));
    const std::uint64_t rank = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(wanted));
    std::uint64_t seen = 0;
    for (std::size_t bucket = 0; bucket < m_buckets.size(); ++bucket) {
        seen += m_buckets[bucket];
        if (seen >= rank)
            return std::clamp(value_of(bucket), static_cast<double>(m_minimum), static_cast<double>(m_maximum));
    }
    return static_cast<double>(m_maximum);
}

std::uint64_t interval_statistics::count_above(double microseconds) const
{
    std::uint64_t above = 0;
    for (std::size_t bucket = 0; bucket < m_buckets.size(); ++bucket) {
        if (value_of(bucket) > microseconds)
            above += m_buckets[bucket];
    }
    return above;
}

}  // namespace report
