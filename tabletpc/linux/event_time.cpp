#include "tabletpc/linux/event_time.h"

namespace tabletpc {

namespace {

constexpr std::int64_t k_second_us = 1000000;
constexpr std::int64_t k_limit_seconds = k_event_time_limit_us / k_second_us;

}  // namespace

std::int64_t event_microseconds(const input_event& event)
{
    const std::int64_t seconds = event.input_event_sec;
    const std::int64_t micro = event.input_event_usec;
    // Floor division: -1 us is the second before, 999999 us into it.
    std::int64_t carry = micro / k_second_us;
    std::int64_t rest = micro % k_second_us;
    if (rest < 0) {
        rest += k_second_us;
        --carry;
    }
    // The seconds are held within the limit before the carry is added, so
    // the sum cannot overflow.
    if (seconds > k_limit_seconds)
        return k_event_time_limit_us;
    if (seconds < -k_limit_seconds)
        return -k_event_time_limit_us;
    if (seconds + carry >= k_limit_seconds)
        return k_event_time_limit_us;
    if (seconds + carry <= -k_limit_seconds)
        return -k_event_time_limit_us;
    return (seconds + carry) * k_second_us + rest;
}

bool event_time_is_odd(const input_event& event)
{
    const std::int64_t seconds = event.input_event_sec;
    return event.input_event_usec < 0 || event.input_event_usec >= k_second_us || seconds >= k_limit_seconds ||
           seconds <= -k_limit_seconds;
}

}  // namespace tabletpc
