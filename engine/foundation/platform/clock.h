#pragma once
// The monotonic clock.
#include "foundation/time_value.h"
#include "foundation/types.h"

namespace qx {

// Monotonic time since an arbitrary origin.
time_value time_now();

// Turns a counter reading into a time value by whole nanoseconds per tick:
// 1,000,000,000 / frequency is truncated, so a counter that does not tick in
// nanoseconds runs slightly slow (279 ns per tick at about 3.58 MHz). Counters
// faster than 1 GHz are not supported.
time_value ticks_to_time(i64 counter, i64 frequency);

}  // namespace qx
