/*
 * Pins down how the array manages its block: when a resize keeps it, what happens to the elements,
 * what a failed allocation leaves behind and how a move passes the block on. The tests lean on
 * elements that count their constructions and destructions, on heaps that count or refuse
 * requests, and on a capture that collects assertions. The counters are shared by all counted
 * elements, so a scope object surrounds each test that uses them.
 */
#include <gtest/gtest.h>

#include "cstl/array"
#include "cstl/array_sort"
#include "cstl/support/allocation_failure.h"
#include "cstl/support/counting.h"

#include <string>
#include <vector>

namespace {

using qx::u32;
using qx::test::assertion_capture;
using qx::test::counted;
using qx::test::counting_scope;
using qx::test::element_counters;
using qx::test::failing_heap;

// Fills an array of counted elements with 0, 1, 2, ... so that kept contents show.
void number(qx::array<counted>& a) {
    for (u32 i = 0; i < a.count; ++i) a[i].value = static_cast<int>(i);
}

struct resize_case {
    u32 count;
    u32 n;
    u32 expected_count;
    bool keeps_block;  // block, contents and count untouched
};

class ArrayResize : public ::testing::TestWithParam<resize_case> {};

// A shrink by fewer than 1024 elements changes nothing, not even count: going from 2000 to 977 is
// a shrink by 1023 and leaves count at 2000, while 976 makes it 1024 and replaces the block.
// Growing or asking for the same size also replaces it, so callers must not expect contents to
// survive a successful resize.
TEST_P(ArrayResize, KeepsTheBlockOnlyForASmallShrink) {
    const resize_case c = GetParam();
    counting_scope scope;
    qx::array<counted> a(c.count);
    number(a);
    const counted* before = a.data;
    // Reset after the setup, so that the numbers below belong to the resize alone.
    element_counters() = {};

    EXPECT_TRUE(a.resize(c.n));
    EXPECT_EQ(a.count, c.expected_count);
    if (c.keeps_block) {
        EXPECT_EQ(a.data, before);
        EXPECT_EQ(element_counters().destroyed, 0);
        for (u32 i = 0; i < a.count; ++i) ASSERT_EQ(a[i].value, static_cast<int>(i));
    } else {
        // Old elements destroyed, exactly n fresh (empty) ones made: nothing carried over.
        EXPECT_EQ(element_counters().destroyed, static_cast<int>(c.count));
        EXPECT_EQ(element_counters().default_constructed, static_cast<int>(c.n));
        EXPECT_EQ(element_counters().copied, 0);
        for (u32 i = 0; i < a.count; ++i) ASSERT_EQ(a[i].value, 0);
        // A size of 0 ends with no block at all, not with an empty one.
        EXPECT_EQ(a.data == nullptr, c.n == 0);
    }
    EXPECT_EQ(element_counters().faults, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArrayResize,
                         ::testing::Values(resize_case{5, 0, 5, true},           // shrink by 5
                                           resize_case{2000, 1000, 2000, true},  // shrink by 1,000
                                           resize_case{2000, 977, 2000, true},   // shrink by 1,023
                                           resize_case{2000, 976, 976, false},   // shrink by 1,024
                                           resize_case{1024, 0, 0, false},  // shrink by 1,024 to 0
                                           resize_case{10, 10, 10, false},  // same size
                                           resize_case{3, 8, 8, false},     // growth
                                           resize_case{0, 4, 4, false},
                                           resize_case{0, 0, 0, false}));

TEST(Array, ConstructingWithSizeZeroAllocatesNothing) {
    qx::test::counting_heap heap;
    assertion_capture capture;
    qx::array<int> a(0);
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(heap.attempts(), 0);
    EXPECT_TRUE(capture.assertions().empty());
}

TEST(Array, ElementsAreConstructedOnAllocationAndDestroyedInIndexOrder) {
    counting_scope scope;
    {
        qx::array<counted> a(3);
        EXPECT_EQ(element_counters().default_constructed, 3);
        number(a);
    }
    EXPECT_EQ(element_counters().destroyed_values, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(element_counters().faults, 0);
}

TEST(Array, AFailedResizeRaisesTheAllocationAssertionAndLeavesTheArrayEmpty) {
    counting_scope scope;
    qx::array<counted> a(4);
    // Starts after the array has its first block, so the only report it can hold comes from the
    // failed resize.
    assertion_capture capture;
    {
        failing_heap heap;
        EXPECT_FALSE(a.resize(10));
    }
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.data, nullptr);
    // The old elements are gone although the new block never came: the array lets go of its
    // contents before it has a replacement, so a failed resize cannot be undone.
    EXPECT_EQ(element_counters().destroyed, 4);
    EXPECT_EQ(element_counters().live(), 0);  // nothing constructed in a block that never came
    ASSERT_EQ(capture.assertions().size(), 1u);
    const auto& report = capture.assertions()[0];
    // File, line and condition are compared as exact text, so a change to what the array reports
    // shows up here.
    EXPECT_EQ(report.file, "engine\\cstl/array");
    EXPECT_EQ(report.line, 181);
    EXPECT_EQ(report.condition, "p != nullptr");
    EXPECT_FALSE(report.has_detail);

    // The array works again once the heap does.
    EXPECT_TRUE(a.resize(2));
    EXPECT_EQ(a.count, 2u);
}

TEST(Array, AFailedConstructionLeavesTheArrayEmpty) {
    assertion_capture capture;
    failing_heap heap;
    // A constructor has no result to return, so a count of 0 is how a caller notices the failure.
    qx::array<float> a(16);
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(capture.assertions().size(), 1u);
}

using sort_entry = qx::ArraySort<unsigned, unsigned>::entry;

// Makes the allocation for one element fail and returns the function text of the assertion this
// raises, or an empty string if none was raised. The text depends on T, so each type needs a
// failure of its own.
template <typename T>
std::string function_text_of_failed_allocation() {
    assertion_capture capture;
    failing_heap heap;
    qx::array<T> a(1);
    return capture.assertions().empty() ? std::string() : capture.assertions()[0].function;
}

// The expected texts carry the words struct and class before type names, the way MSVC prints them,
// and list the heap allocator as the second template argument.
TEST(Array, TheAssertionNamesTheElementTypeAsTheHostSpellsIt) {
    EXPECT_EQ(function_text_of_failed_allocation<char>(),
              "qx::array<char,struct qx::DefaultHeapAllocator>::internal_alloc");
    EXPECT_EQ(function_text_of_failed_allocation<unsigned short>(),
              "qx::array<unsigned short,struct qx::DefaultHeapAllocator>::internal_alloc");
    EXPECT_EQ(function_text_of_failed_allocation<int>(),
              "qx::array<int,struct qx::DefaultHeapAllocator>::internal_alloc");
    EXPECT_EQ(function_text_of_failed_allocation<unsigned int>(),
              "qx::array<unsigned int,struct qx::DefaultHeapAllocator>::internal_alloc");
    EXPECT_EQ(function_text_of_failed_allocation<float>(),
              "qx::array<float,struct qx::DefaultHeapAllocator>::internal_alloc");
    EXPECT_EQ(function_text_of_failed_allocation<sort_entry>(),
              "qx::array<struct qx::ArraySort<unsigned int,unsigned int>::entry,struct "
              "qx::DefaultHeapAllocator>::internal_alloc");
    // Read straight from the name constant, without provoking a failed allocation.
    EXPECT_STREQ(qx::array_alloc_name<qx::string>::value,
                 "qx::array<class qx::string,struct qx::DefaultHeapAllocator>::internal_alloc");
}

TEST(Array, MovingHandsTheBlockOver) {
    counting_scope scope;
    qx::array<counted> a(3);
    const counted* block = a.data;
    qx::array<counted> b(std::move(a));
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(b.count, 3u);
    EXPECT_EQ(b.data, block);

    qx::array<counted> c(2);
    c = std::move(b);  // c's own two elements go, b's three arrive
    // Counts both moves together: the two are c's old elements, so b's three were neither
    // destroyed nor rebuilt on the way.
    EXPECT_EQ(element_counters().destroyed, 2);
    EXPECT_EQ(c.data, block);
    EXPECT_EQ(b.data, nullptr);
}

}  // namespace
