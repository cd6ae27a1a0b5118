/*
 * Checks that an installed assert sink receives the condition text, and that putting the previous
 * sink back returns the one that was installed in between.
 */
#include <gtest/gtest.h>

#include "foundation/assert.h"

#include <string>

namespace {
std::string g_condition;
void capture(const char*, int, const char*, const char* condition, const char*) {
    g_condition = condition;
}
}  // namespace

TEST(AssertSink, CapturesTheConditionAndRestoresThePreviousSink) {
    auto previous = qx::testing::set_assert_sink(capture);
    qx::assert_failed("file", 1, "function", "p != nullptr", nullptr);
    EXPECT_EQ(g_condition, "p != nullptr");
    EXPECT_EQ(qx::testing::set_assert_sink(previous), &capture);
}
