/*
 * Checks qx::time_value through tables of inputs and expected fields, plus a few direct calls. The
 * expected results share one form: nanoseconds lie from 0 to 999,999,999 and the seconds alone
 * carry the sign, so a negative time is rounded down to a whole second and topped up with
 * nanoseconds.
 */
#include <gtest/gtest.h>

#include "foundation/time_value.h"

#include <cstdint>

namespace {

// Nanoseconds in one second. Twice this still fits a signed 32-bit value, three times does not, so
// the tables stop at 2 * second.
constexpr qx::i32 second = 1'000'000'000;

struct time_case {
    const char* name;
    qx::i32 seconds, nanoseconds;  // input
    qx::i32 want_seconds, want_nanoseconds;
};

TEST(TimeValue, ConstructorNormalises) {
    // Minus one second and minus half a second make -1.5 s, held as -2 s plus 500,000,000 ns.
    const time_case cases[] = {
        {"already normal", 3, 250, 3, 250},
        {"a whole second of nanoseconds carries", 0, second, 1, 0},
        {"two whole seconds of nanoseconds carry", 0, 2 * second, 2, 0},
        {"one nanosecond short borrows", 5, -1, 4, second - 1},
        {"minus two seconds of nanoseconds borrow twice", 3, -2 * second, 1, 0},
        {"the sign lives in the seconds", -1, -second / 2, -2, second / 2},
        {"seconds wrap at 32 bits going up", INT32_MAX, second, INT32_MIN, 0},
        {"seconds wrap at 32 bits going down", INT32_MIN, -1, INT32_MAX, second - 1},
    };
    for (const auto& c : cases) {
        const qx::time_value t(c.seconds, c.nanoseconds);
        EXPECT_EQ(t.seconds, c.want_seconds) << c.name;
        EXPECT_EQ(t.nanoseconds, c.want_nanoseconds) << c.name;
    }
}

TEST(TimeValue, DifferenceIsNormalised) {
    struct difference_case {
        qx::time_value a, b;
        qx::i32 want_seconds, want_nanoseconds;
    };
    // 2 s less 5.5 s gives -3 s and -500,000,000 ns field by field; one borrow makes that -4 s and
    // 500,000,000 ns.
    const difference_case cases[] = {
        {{1, 0}, {0, second - 1}, 0, 1},        {{0, 0}, {0, 1}, -1, second - 1},
        {{10, 200}, {3, 100}, 7, 100},          {{2, 0}, {5, 500'000'000}, -4, 500'000'000},
        {{INT32_MIN, 0}, {1, 0}, INT32_MAX, 0},
    };
    for (const auto& c : cases) {
        const qx::time_value d = c.a - c.b;
        EXPECT_EQ(d.seconds, c.want_seconds)
            << c.a.seconds << "." << c.a.nanoseconds << " - " << c.b.seconds;
        EXPECT_EQ(d.nanoseconds, c.want_nanoseconds)
            << c.a.seconds << "." << c.a.nanoseconds << " - " << c.b.seconds;
    }
}

TEST(TimeValue, FromMillisecondsBorrowsForNegativeRemainders) {
    struct millisecond_case {
        qx::i32 milliseconds;
        qx::i32 want_seconds, want_nanoseconds;
    };
    // A zero remainder must not borrow: -1000 ms is exactly -1 s, while -1 ms becomes -1 s plus
    // 999,000,000 ns.
    const millisecond_case cases[] = {
        {1500, 1, 500'000'000},
        {-1500, -2, 500'000'000},
        {-1, -1, 999'000'000},
        {999, 0, 999'000'000},
        {0, 0, 0},
        {-1000, -1, 0},
        {INT32_MIN, -2'147'484, 352'000'000},
    };
    for (const auto& c : cases) {
        const qx::time_value t = qx::time_value::from_milliseconds(c.milliseconds);
        EXPECT_EQ(t.seconds, c.want_seconds) << c.milliseconds;
        EXPECT_EQ(t.nanoseconds, c.want_nanoseconds) << c.milliseconds;
    }
}

TEST(TimeValue, FromSecondsAndDefault) {
    const qx::time_value t = qx::time_value::from_seconds(-7);
    EXPECT_EQ(t.seconds, -7);
    EXPECT_EQ(t.nanoseconds, 0);
    // No initializer is given, so both zeros have to come from the type itself.
    const qx::time_value zero;
    EXPECT_EQ(zero.seconds, 0);
    EXPECT_EQ(zero.nanoseconds, 0);
}

}  // namespace
