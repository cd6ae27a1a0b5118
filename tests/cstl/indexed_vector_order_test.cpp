// Slot and order-array behaviour of qx::indexed_vector with plain values:
// where each insertion lands, what an erase writes back, when the block is
// rebuilt and how it is compacted.
#include <gtest/gtest.h>

#include <vector>

#include "cstl/indexed_vector"
#include "support/indexed_support.h"

namespace {

using qx::u32;
using qx::test::elements_of;
using qx::test::identity;
using qx::test::order_behind_slots;
using qx::test::order_of;
using ints = qx::indexed_vector<int>;
using std::vector;

// A container with the given capacity whose logical order differs from its
// slot order: values 0 .. count - 1 pushed to the front, so value k sits in
// slot k and the logical sequence is count - 1, ..., 1, 0.
void fill_reversed(ints& v, u32 capacity, u32 count) {
    // Reserving first matters: growth compacts elements into logical order, which would undo the
    // reversed layout. The count must therefore not exceed the capacity. With capacity 4 and count
    // 3 the order array reads 2, 1, 0, 3.
    v.reserve(capacity);
    for (u32 k = 0; k < count; ++k) v.push_front(static_cast<int>(k));
}

TEST(IndexedVectorOrder, EmptyAndPresizedContainers) {
    ints empty;
    EXPECT_EQ(empty.slots, nullptr);
    EXPECT_EQ(empty.capacity, 0u);
    EXPECT_EQ(empty.order, nullptr);
    EXPECT_EQ(empty.count, 0u);

    ints presized(8);
    EXPECT_NE(presized.slots, nullptr);
    EXPECT_EQ(presized.capacity, 8u);
    EXPECT_EQ(presized.count, 0u);
    // The order array covers the whole capacity, not just the live elements. Entries from count
    // onward name the free slots, so a fresh container hands out slot 0 first.
    EXPECT_EQ(order_of(presized), identity(8));
    EXPECT_TRUE(order_behind_slots(presized));
}

TEST(IndexedVectorOrder, FirstPushReservesTwoSlotsAndUsesSlotZero) {
    ints v;
    v.push_back(7);
    EXPECT_EQ(v.capacity, 2u);
    EXPECT_EQ(v.count, 1u);
    EXPECT_EQ(order_of(v), (vector<u32>{0, 1}));
    EXPECT_EQ(v.slots[0], 7);
    EXPECT_TRUE(order_behind_slots(v));
}

TEST(IndexedVectorOrder, FreedSlotIsTheNextOneUsed) {
    ints v;
    v.push_back('a');
    v.push_back('b');
    v.push_back('c');  // grows to 4, compacting a and b into slots 0 and 1
    EXPECT_EQ(v.capacity, 4u);
    EXPECT_EQ(vector<int>(v.slots, v.slots + 3), (vector<int>{'a', 'b', 'c'}));
    EXPECT_TRUE(order_behind_slots(v));

    v.erase(0);
    EXPECT_EQ(v.count, 2u);
    // The order was 0, 1, 2, 3 with a count of 3. The erase closes the gap and puts the freed 0
    // right behind the two live entries, at order[count], where the next insertion looks.
    EXPECT_EQ(order_of(v), (vector<u32>{1, 2, 0, 3}));

    v.push_front('d');
    EXPECT_EQ(v.slots[0], 'd');
    // The insertion took slot 0 from order[2] and shifted 1 and 2 one place right to make room at
    // the front.
    EXPECT_EQ(order_of(v), (vector<u32>{0, 1, 2, 3}));
    EXPECT_EQ(elements_of(v), (vector<int>{'d', 'b', 'c'}));
}

TEST(IndexedVectorOrder, InsertionMovesSlotNumbersButNoElement) {
    struct Case {
        u32 index;
        vector<int> expected;
    };
    const Case cases[] = {
        {0, {9, 10, 11, 12, 13}},
        {2, {10, 11, 9, 12, 13}},
        {4, {10, 11, 12, 13, 9}},
        {7, {10, 11, 12, 13, 9}},  // past the count: appended
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Capacity 8 leaves room for each insertion, so no growth replaces the block and the
        // addresses collected below stay comparable.
        ints v(8);
        for (int value : {10, 11, 12, 13}) v.push_back(value);
        v.erase(1);  // frees slot 1, which the insertion must take next
        // The erase leaves order 0, 2, 3, 1 in front, and this insertion brings it back to 0, 1,
        // 2, 3, so the free slot read below is 4.
        v.insert(1, 11);
        vector<const int*> before;
        for (u32 i = 0; i < v.count; ++i) before.push_back(&v[i]);
        const u32 free_slot = v.order[v.count];

        v.insert(c.index, 9);
        EXPECT_EQ(elements_of(v), c.expected);
        EXPECT_EQ(v.slots[free_slot], 9);
        for (const int* element : before) {
            bool still_there = false;
            // Compares addresses, not values: an element copied to another slot would have the
            // right value and still fail here.
            for (u32 i = 0; i < v.count; ++i) still_there |= (&v[i] == element);
            EXPECT_TRUE(still_there) << "an element left its slot";
        }
    }
}

TEST(IndexedVectorOrder, ErasingTheLastElementOnlyWritesItsSlotBack) {
    ints v;
    fill_reversed(v, 4, 3);  // logical 2, 1, 0 in slots 2, 1, 0
    ASSERT_EQ(order_of(v), (vector<u32>{2, 1, 0, 3}));
    v.erase(2);
    EXPECT_EQ(v.count, 2u);
    // The freed slot 0 already stands at order[2], which is order[count] after the erase, so
    // nothing has to shift. With 2 + 2 not below 2 there is no shrink either.
    EXPECT_EQ(order_of(v), (vector<u32>{2, 1, 0, 3}));
    EXPECT_EQ(elements_of(v), (vector<int>{2, 1}));
}

TEST(IndexedVectorOrder, ErasingAtOrPastTheCountChangesNothing) {
    // Covers the first index past the end, indexes at and beyond the capacity, and the largest
    // u32, for which index + 1 would wrap to 0.
    for (u32 index : {3u, 4u, 100u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(index);
        ints v;
        fill_reversed(v, 4, 3);
        const int* slots = v.slots;
        v.erase(index);
        EXPECT_EQ(v.slots, slots);
        EXPECT_EQ(v.count, 3u);
        EXPECT_EQ(order_of(v), (vector<u32>{2, 1, 0, 3}));
    }
    ints empty;
    // There is no block at all here, so the index must be rejected before slots or order is read.
    empty.erase(0);
    EXPECT_EQ(empty.slots, nullptr);
    EXPECT_EQ(empty.count, 0u);
}

TEST(IndexedVectorOrder, EraseShrinksToHalfOnceCountPlusTwoIsBelowHalf) {
    struct Case {
        u32 capacity, count, erased_index;
        u32 capacity_after;
    };
    const Case cases[] = {
        {16, 6, 0, 8},                  // 5 + 2 < 8
        {16, 6, 5, 8}, {16, 7, 3, 16},  // 6 + 2 is not below 8
        {8, 2, 0, 4},                   // 1 + 2 < 4
        {4, 1, 0, 4},                   // 0 + 2 is not below 2: small containers never shrink
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.capacity << "/" << c.count << " erase " << c.erased_index);
        ints v;
        fill_reversed(v, c.capacity, c.count);
        vector<int> expected = elements_of(v);
        expected.erase(expected.begin() + c.erased_index);

        v.erase(c.erased_index);
        EXPECT_EQ(v.capacity, c.capacity_after);
        EXPECT_EQ(v.count, c.count - 1);
        EXPECT_EQ(elements_of(v), expected);
        EXPECT_TRUE(order_behind_slots(v));
        if (c.capacity_after != c.capacity) {
            // Compacted in logical (not slot) order, with the identity order.
            EXPECT_EQ(order_of(v), identity(c.capacity_after));
            EXPECT_EQ(vector<int>(v.slots, v.slots + v.count), expected);
        }
    }
}

TEST(IndexedVectorOrder, WalkThatErasesAsItGoesSeesEveryElementAcrossShrinks) {
    ints v;
    for (int k = 0; k < 40; ++k) v.push_back(k);  // capacity 64
    // The count is read again on each pass because an erase lowers it. Walking by index also
    // survives the shrink from 64 to 32, which comes when the count reaches 29 (29 + 2 < 32) and
    // would leave a pointer into the old block dangling.
    for (u32 i = 0; i < v.count;) {
        if (v[i] % 3 != 0)
            v.erase(i);  // the next element now stands at i
        else
            ++i;
    }
    EXPECT_EQ(elements_of(v), (vector<int>{0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39}));
    EXPECT_EQ(v.capacity, 32u);  // 14 + 2 is not below 16
}

TEST(IndexedVectorOrder, ReserveToTheSameCapacityKeepsEvenTheOrder) {
    ints v;
    fill_reversed(v, 4, 3);
    const int* slots = v.slots;
    v.reserve(4);
    EXPECT_EQ(v.slots, slots);
    // A rebuild would have compacted the elements and left 0, 1, 2, 3 here.
    EXPECT_EQ(order_of(v), (vector<u32>{2, 1, 0, 3}));
}

TEST(IndexedVectorOrder, ReserveCompactsInLogicalOrderAndKeepsTheFirstElements) {
    struct Case {
        u32 capacity_after;
        vector<int> kept;
    };
    const Case cases[] = {
        {8, {4, 3, 2, 1, 0}},
        {5, {4, 3, 2, 1, 0}},
        {3, {4, 3, 2}},  // below the count: the last elements in logical order go
        {1, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity_after);
        ints v;
        fill_reversed(v, 6, 5);
        // The requested capacity is taken exactly, not rounded up: 5 gives 5, which just holds the
        // five elements.
        v.reserve(c.capacity_after);
        EXPECT_EQ(v.capacity, c.capacity_after);
        EXPECT_EQ(v.count, c.kept.size());
        EXPECT_EQ(order_of(v), identity(c.capacity_after));
        EXPECT_EQ(vector<int>(v.slots, v.slots + v.count), c.kept);
        EXPECT_TRUE(order_behind_slots(v));
    }
}

TEST(IndexedVectorOrder, ReserveToZeroAndClearWithFreeingLeaveNoBlock) {
    for (bool by_clear : {false, true}) {
        SCOPED_TRACE(by_clear ? "clear(true)" : "reserve(0)");
        ints v;
        fill_reversed(v, 4, 3);
        if (by_clear)
            v.clear(true);
        else
            v.reserve(0);
        EXPECT_EQ(v.slots, nullptr);
        EXPECT_EQ(v.capacity, 0u);
        EXPECT_EQ(v.order, nullptr);
        EXPECT_EQ(v.count, 0u);
        v.push_back(1);  // usable again, from the first growth step
        EXPECT_EQ(v.capacity, 2u);
    }
}

TEST(IndexedVectorOrder, ClearWithoutFreeingKeepsTheBlockAndResetsTheOrder) {
    ints v;
    fill_reversed(v, 8, 5);
    // Leaves order 4, 2, 1, 0, 3 in front, with four elements. As 4 + 2 is not below 4, the block
    // stays at 8.
    v.erase(1);
    const int* slots = v.slots;
    v.clear(false);
    EXPECT_EQ(v.slots, slots);
    EXPECT_EQ(v.capacity, 8u);
    EXPECT_EQ(v.count, 0u);
    EXPECT_EQ(order_of(v), identity(8));
    v.push_back(42);
    // Without the reset, order[0] would still be 4 and the value would land in slot 4.
    EXPECT_EQ(v.slots[0], 42);
}

TEST(IndexedVectorOrder, GrowthFollowsTheVectorRule) {
    struct Case {
        u32 pushes, capacity;
    };
    const Case cases[] = {{1, 2},         {2, 2},          {3, 4},          {5, 8},
                          {65536, 65536}, {65537, 131072}, {131073, 196608}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pushes);
        qx::indexed_vector<u32> v;
        for (u32 k = 0; k < c.pushes; ++k) v.push_back(k);
        EXPECT_EQ(v.capacity, c.capacity);
        EXPECT_EQ(v.count, c.pushes);
        EXPECT_EQ(v[c.pushes - 1], c.pushes - 1);
        EXPECT_TRUE(order_behind_slots(v));
    }
}

TEST(IndexedVectorOrder, ElementOfTheSameContainerSurvivesTheGrowthItCauses) {
    ints v;
    v.push_front(1);
    v.push_front(2);  // full: logical 2, 1
    // The argument refers to an element in the very block that this push replaces, so its value
    // must be secured before the old block goes. The push_front below repeats this for an
    // insertion at the front.
    v.push_back(v[0]);
    v.push_back(3);  // full again: 2, 1, 2, 3
    v.push_front(v[3]);
    EXPECT_EQ(elements_of(v), (vector<int>{3, 2, 1, 2, 3}));
}

}  // namespace
