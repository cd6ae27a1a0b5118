// Standard maps on the engine heap: their nodes go through the heap hook, and
// an insertion whose node is refused answers null and leaves the map as it was.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "cstl/std_heap_allocator"
#include "cstl/support/allocation_failure.h"
#include "foundation/types.h"

namespace {

using qx::u32;
using qx::test::counting_heap;
using qx::test::failing_heap;

using PairMap = std::map<std::pair<u32, u32>, float, std::less<std::pair<u32, u32>>,
                         qx::StdHeapAllocator<std::pair<const std::pair<u32, u32>, float>>>;

std::vector<std::pair<std::pair<u32, u32>, float>> entries_of(const PairMap& map) {
    return {map.begin(), map.end()};
}

TEST(StdHeapAllocator, NodesComeFromTheEngineHeap) {
    PairMap map;
    {
        counting_heap counted;
        for (u32 i = 0; i < 5; ++i) ASSERT_NE(qx::emplace_or_null(map, {i, i}, 1.0f), nullptr);
        EXPECT_EQ(counted.attempts(), 5);
    }
    EXPECT_EQ(map.size(), 5u);
}

TEST(StdHeapAllocator, ARefusedNodeAnswersNullAndLeavesTheMapAsItWas) {
    PairMap map;
    ASSERT_NE(qx::emplace_or_null(map, {2, 1}, 0.5f), nullptr);
    ASSERT_NE(qx::emplace_or_null(map, {1, 9}, -1.0f), nullptr);
    const auto before = entries_of(map);
    {
        failing_heap no_memory;
        EXPECT_EQ(qx::emplace_or_null(map, {1, 5}, 7.0f), nullptr);
        EXPECT_EQ(qx::emplace_or_null(map, {3, 0}, 7.0f), nullptr);
        EXPECT_EQ(no_memory.attempts(), 2);
        EXPECT_EQ(entries_of(map), before);

        // A key that is there needs no node: its element, with its old value.
        float* existing = qx::emplace_or_null(map, {2, 1}, 7.0f);
        ASSERT_NE(existing, nullptr);
        EXPECT_EQ(*existing, 0.5f);
        EXPECT_EQ(no_memory.attempts(), 2);
    }
    // With memory back the refused key goes in, in order.
    float* added = qx::emplace_or_null(map, {1, 5}, 7.0f);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(*added, 7.0f);
    using Entry = std::pair<std::pair<u32, u32>, float>;
    EXPECT_EQ(entries_of(map),
              (std::vector<Entry>{{{1, 5}, 7.0f}, {{1, 9}, -1.0f}, {{2, 1}, 0.5f}}));
}

}  // namespace
