// The intervals between reports, in microseconds, kept as a histogram so
// that a session of any length takes little memory: quantiles are within
// 0.2 % (exact below 512 µs), the smallest and largest are exact.
#pragma once

#include <cstdint>
#include <vector>

namespace report {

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
    // How many intervals are longer than `microseconds` (an interval within
    // 0.2 % of it may fall on either side).
    std::uint64_t count_above(double microseconds) const;

private:
    std::vector<std::uint32_t> m_buckets;
    std::uint64_t m_count = 0;
    std::uint64_t m_minimum = 0;
    std::uint64_t m_maximum = 0;
};

}  // namespace report
