// The kernel's time of an event, as a number that arithmetic can trust.
#pragma once

#include <linux/input.h>

#include <cstdint>

namespace tabletpc {

// Times are kept within this many microseconds either side of 0, so that
// the difference of two never overflows.
inline constexpr std::int64_t k_event_time_limit_us = std::int64_t{1} << 61;

// The longest time from a recording's first event that a replay plays:
// just under 2^32 seconds.
inline constexpr std::int64_t k_recorded_time_limit_us = (std::int64_t{1} << 32) * 1000000 - 1;

// The event's time in microseconds. The kernel keeps the microseconds
// within 0 to 999999; a node that does not (an emulated one, a broken
// driver) has them carried into the seconds as the kernel would, and a
// time past the limit is held at it.
std::int64_t event_microseconds(const input_event& event);

// Whether the event's time is one the kernel never gives: microseconds
// outside 0 to 999999, or seconds beyond the limit.
bool event_time_is_odd(const input_event& event);

}  // namespace tabletpc
