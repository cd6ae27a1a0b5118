#include "foundation/platform/clock.h"

#include <atomic>
#include <ctime>

namespace qx {
namespace {
// 0 until the clock is first read. Racing first readings each store the same
// value, so relaxed ordering is enough.
constinit std::atomic<i64> g_counter_frequency{0};

// CLOCK_MONOTONIC read as a counter that ticks once per nanosecond.
i64 read_counter() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<i64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

i64 query_counter_frequency() { return 1'000'000'000; }
}  // namespace

time_value ticks_to_time(i64 counter, i64 frequency) {
    const i64 nanoseconds_per_tick = 1'000'000'000 / frequency;
    const u64 total = static_cast<u64>(nanoseconds_per_tick) * static_cast<u64>(counter);
    const u64 seconds = total / 1'000'000'000u;
    const i32 nanoseconds = static_cast<i32>(total - seconds * 1'000'000'000u);
    return time_value(static_cast<i32>(static_cast<u32>(seconds)), nanoseconds);
}

time_value time_now() {
    const i64 counter = read_counter();
    if (g_counter_frequency.load(std::memory_order_relaxed) == 0)
        g_counter_frequency.store(query_counter_frequency(), std::memory_order_relaxed);
    return ticks_to_time(counter, g_counter_frequency.load(std::memory_order_relaxed));
}

}  // namespace qx
