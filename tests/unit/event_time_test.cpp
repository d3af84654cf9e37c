#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "tabletpc/linux/event_time.h"

using namespace tabletpc;

TEST(EventTime, MicrosecondsAsTheKernelMeansThem)
{
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    struct {
        std::int64_t seconds, micro;
        std::int64_t expected;
        bool odd;
    } cases[] = {
        {1369413665, 902459, 1369413665902459, false},
        {0, 0, 0, false},
        {100, 1500000, 101500000, true},   // carried into the seconds
        {100, -5, 99999995, true},         // the second before
        {-3, 250000, -2750000, false},     // a clock set before 1970
        {max, 999999, k_event_time_limit_us, true},
        {min, -5, -k_event_time_limit_us, true},
        {k_event_time_limit_us / 1000000 - 1, 3 * 1000000, k_event_time_limit_us, true},
        {0, max, k_event_time_limit_us, true},
        {0, min, -k_event_time_limit_us, true},
    };
    for (const auto& c : cases) {
        input_event event{};
        event.input_event_sec = static_cast<decltype(event.input_event_sec)>(c.seconds);
        event.input_event_usec = static_cast<decltype(event.input_event_usec)>(c.micro);
        EXPECT_EQ(event_microseconds(event), c.expected) << c.seconds << " s " << c.micro << " us";
        EXPECT_EQ(event_time_is_odd(event), c.odd) << c.seconds << " s " << c.micro << " us";
    }
    // The difference of any two stays within 64 bits.
    EXPECT_GT(k_event_time_limit_us, 0);
    EXPECT_LE(k_event_time_limit_us, max / 2);
}
