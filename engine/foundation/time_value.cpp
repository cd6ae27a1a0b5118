#include "foundation/time_value.h"

namespace qx {
namespace {
constexpr i32 nanoseconds_per_second = 1'000'000'000;

// Seconds wrap around: compute them unsigned, where the wrap is defined.
i32 wrapping_add(i32 a, i32 b) {
    return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b));
}
i32 wrapping_sub(i32 a, i32 b) {
    return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b));
}

// One second per step in each direction; the remainder of C's % would keep a
// negative nanosecond count.
void normalise(time_value& t) {
    while (t.nanoseconds >= nanoseconds_per_second) {
        t.nanoseconds -= nanoseconds_per_second;
        t.seconds = wrapping_add(t.seconds, 1);
    }
    while (t.nanoseconds < 0) {
        t.nanoseconds += nanoseconds_per_second;
        t.seconds = wrapping_sub(t.seconds, 1);
    }
}
}  // namespace

time_value::time_value(i32 s, i32 ns) : seconds(s), nanoseconds(ns) { normalise(*this); }

time_value time_value::from_seconds(i32 s) {
    time_value t;
    t.seconds = s;
    return t;
}

time_value time_value::from_milliseconds(i32 milliseconds) {
    const i32 s = milliseconds / 1000;  // truncated toward zero
    return time_value(s, (milliseconds - s * 1000) * 1'000'000);
}

time_value operator-(time_value a, time_value b) {
    // Normalised operands cannot overflow here; wrap anyway so that fields set
    // by hand cannot make the subtraction undefined.
    return time_value(wrapping_sub(a.seconds, b.seconds),
                      wrapping_sub(a.nanoseconds, b.nanoseconds));
}

}  // namespace qx
