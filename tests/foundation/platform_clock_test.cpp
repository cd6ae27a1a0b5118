/*
 * Checks the conversion of tick counts into seconds and nanoseconds, and the clock reading used
 * for time stamps. The conversion runs on a table of fixed counters and frequencies, while the
 * clock is held between two direct readings of the system's monotonic clock.
 */
#include <gtest/gtest.h>

#include "foundation/platform/clock.h"

#include <time.h>

namespace {

// Widened before multiplying, since 3 seconds in nanoseconds no longer fit in 32 bits.
qx::i64 as_nanoseconds(qx::time_value t) {
    return qx::i64{t.seconds} * 1'000'000'000 + t.nanoseconds;
}

qx::i64 monotonic_nanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qx::i64{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

TEST(TicksToTime, UsesWholeNanosecondsPerTick) {
    struct tick_case {
        const char* name;
        qx::i64 counter, frequency;
        qx::i32 want_seconds, want_nanoseconds;
    };
    // Ten seconds of ticks: 35,795,450 * 279 = 9,986,930,550 ns, which splits into 9 s and
    // 986,930,550 ns.
    const tick_case cases[] = {
        // 1e9 / 3,579,545 truncates to 279: one second of ticks reads short.
        {"one second at about 3.58 MHz", 3'579'545, 3'579'545, 0, 279 * 3'579'545},
        {"ten seconds at about 3.58 MHz", 35'795'450, 3'579'545, 9, 986'930'550},
        {"10 MHz is exactly 100 ns a tick", 25'000'000, 10'000'000, 2, 500'000'000},
        {"a nanosecond counter", 1'500'000'001, 1'000'000'000, 1, 500'000'001},
        {"zero", 0, 1'000'000'000, 0, 0},
    };
    for (const auto& c : cases) {
        const qx::time_value t = qx::ticks_to_time(c.counter, c.frequency);
        EXPECT_EQ(t.seconds, c.want_seconds) << c.name;
        EXPECT_EQ(t.nanoseconds, c.want_nanoseconds) << c.name;
    }
}

TEST(TimeNow, ReadsTheMonotonicClockInNanoseconds) {
    // Both outer readings must use the clock behind time_now, or the bounds would compare
    // different starting points.
    const qx::i64 before = monotonic_nanoseconds();
    const qx::time_value now = qx::time_now();
    const qx::i64 after = monotonic_nanoseconds();
    EXPECT_GE(now.nanoseconds, 0);
    EXPECT_LT(now.nanoseconds, 1'000'000'000);
    EXPECT_GE(as_nanoseconds(now), before);
    EXPECT_LE(as_nanoseconds(now), after);
}

TEST(TimeNow, NeverGoesBackwards) {
    qx::time_value previous = qx::time_now();
    for (int i = 0; i < 10000; ++i) {
        const qx::time_value next = qx::time_now();
        const qx::time_value step = next - previous;
        // Two equal readings are fine; only a step back fails.
        ASSERT_GE(step.seconds, 0);
        previous = next;
    }
}

}  // namespace
