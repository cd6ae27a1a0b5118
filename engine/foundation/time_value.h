#pragma once
// A span or point of time in whole seconds and nanoseconds.
#include "foundation/types.h"

#include <cstddef>

namespace qx {

// A plain value. Normalised, 0 <= nanoseconds < 1,000,000,000 and the sign
// lives in the seconds: minus one and a half seconds is {-2, 500,000,000}.
// Seconds wrap around in 32 bits.
struct time_value {
    i32 seconds = 0;
    i32 nanoseconds = 0;

    constexpr time_value() = default;
    // Stores both, then normalises.
    time_value(i32 seconds, i32 nanoseconds);

    static time_value from_seconds(i32 seconds);
    static time_value from_milliseconds(i32 milliseconds);
};

// a - b, normalised.
time_value operator-(time_value a, time_value b);

static_assert(sizeof(time_value) == 8);
static_assert(offsetof(time_value, seconds) == 0 && offsetof(time_value, nanoseconds) == 4);

}  // namespace qx
