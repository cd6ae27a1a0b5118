#include <gtest/gtest.h>

#include "cstl/support/allocation_failure.h"
#include "cstl/support/counting.h"
#include "cstl/vector"

#include <cstring>
#include <vector>

namespace {

using qx::u32;
using qx::u64;
using qx::test::assertion_capture;
using qx::test::counted;
using qx::test::counted_object;
using qx::test::counting_scope;
using qx::test::element_counters;
using qx::test::failing_heap;
using qx::test::object_record;

// Copies the raw bytes of a pointer slot into an integer, so a slot that holds a marker can be
// compared without being treated as a pointer to an object. It reads 8 bytes, so it relies on
// 64-bit pointers.
u64 slot_bits(void* const& slot) {
    u64 bits;
    std::memcpy(&bits, &slot, sizeof bits);
    return bits;
}

template <typename V>
std::vector<int> values_of(const V& v) {
    std::vector<int> out;
    for (const auto& e : v) out.push_back(e.value);
    return out;
}

// ----- growth -----------------------------------------------------------------

TEST(VectorGrowth, RuleTable) {
    struct {
        u32 capacity, grown;
    } cases[] = {
        {0, 2},
        {2, 4},
        {4, 8},
        {32768, 65536},
        {65536, 131072},
        {131072, 196608},
        // Near the top the rule is computed in 64 bits and held at the largest u32.
        {0x80000000u, 0x80010000u},
        {0xFFFF0000u, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (auto c : cases) EXPECT_EQ(qx::vector_growth(c.capacity), c.grown) << c.capacity;
}

TEST(VectorGrowth, PushingGrowsTo2ThenDoublesThenStepsBy65536) {
    qx::vector<u32> v;
    std::vector<u32> capacities;
    for (u32 i = 0; i < 131073; ++i) {
        v.push_back(i);
        if (capacities.empty() || capacities.back() != v.capacity())
            capacities.push_back(v.capacity());
    }
    std::vector<u32> expected;
    for (u32 c = 2; c <= 65536; c *= 2) expected.push_back(c);
    expected.push_back(131072);
    expected.push_back(196608);
    EXPECT_EQ(capacities, expected);
    for (u32 i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], i);
}

// ----- reserve ----------------------------------------------------------------

TEST(VectorReserve, RelocatesByCopyAndDestroyAndIsExact) {
    // Declared before the vector so that it is destroyed after it: the vector's destructor still
    // counts, and only then are the counters reset for the next test.
    counting_scope scope;
    qx::vector<counted> v;
    for (int i = 0; i < 3; ++i) v.push_back(i);
    // Drops what the pushes counted, both their temporaries and the relocations during growth, so
    // the numbers below belong to reserve alone.
    element_counters() = {};

    v.reserve(7);
    // 7 is not on the growth sequence 2, 4, 8, so this shows that reserve does not round up.
    EXPECT_EQ(v.capacity(), 7u);
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(values_of(v), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(element_counters().copied, 3);
    EXPECT_EQ(element_counters().destroyed, 3);
    EXPECT_EQ(element_counters().faults, 0);
}

TEST(VectorReserve, ToTheSameCapacityChangesNothing) {
    qx::vector<u32> v;
    v.reserve(4);
    v.push_back(9);
    const u32* block = v.data();
    v.reserve(4);
    EXPECT_EQ(v.data(), block);
    EXPECT_EQ(v[0], 9u);
}

TEST(VectorReserve, BelowTheSizeRemovesTheTailByTheKindsRule) {
    counting_scope scope;
    qx::vector<counted> values;
    for (int i = 0; i < 5; ++i) values.push_back(i);
    element_counters() = {};
    values.reserve(2);
    EXPECT_EQ(values.size(), 2u);
    EXPECT_EQ(values.capacity(), 2u);
    EXPECT_EQ(values_of(values), (std::vector<int>{0, 1}));
    EXPECT_EQ(element_counters().live(), -3);  // 2 relocated (copy + destroy), 3 destroyed
    EXPECT_EQ(element_counters().faults, 0);

    object_record kept, dropped;
    auto* keep = new counted_object(&kept);
    auto* drop = new counted_object(&dropped);
    keep->add_ref();
    {
        qx::shared_vector<counted_object*> shared;
        shared.push_back(keep);
        shared.push_back(drop);
        shared.reserve(1);
        EXPECT_EQ(dropped.destroyed, 1);    // its only reference was the vector's
        EXPECT_EQ(keep->references(), 2u);  // relocation keeps the one reference
    }
    EXPECT_EQ(keep->references(), 1u);
    keep->release();
    EXPECT_EQ(kept.destroyed, 1);

    object_record owned;
    qx::auto_vector<counted_object*> autos;
    autos.push_back(new counted_object());
    autos.push_back(new counted_object(&owned));
    autos.reserve(1);
    EXPECT_EQ(owned.destroyed, 1);
    EXPECT_EQ(autos.size(), 1u);
}

TEST(VectorReserve, AFailedAllocationLeavesTheVectorAsItWas) {
    qx::vector<u32> v;
    v.push_back(1);
    v.push_back(2);
    const u32* block = v.data();
    assertion_capture capture;
    {
        // With no argument the heap allows zero allocations, so the first one inside reserve is
        // refused. The inner scope puts the previous hook back before the checks run.
        failing_heap heap;
        v.reserve(64);
    }
    EXPECT_EQ(v.data(), block);
    EXPECT_EQ(v.capacity(), 2u);
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1], 2u);
    ASSERT_EQ(capture.assertions().size(), 1u);
    EXPECT_EQ(capture.assertions()[0].condition, "p != nullptr");
}

// ----- insert -----------------------------------------------------------------

TEST(VectorInsert, ShiftsUpAndClampsAnIndexPastTheSize) {
    counting_scope scope;
    qx::vector<counted> v;
    // The contents go {1}, {0, 1}, {0, 1, 3}, {0, 1, 2, 3}; index 99 is then held at the size, 4.
    v.insert(0, 1);
    v.insert(0, 0);
    v.insert(2, 3);
    v.insert(2, 2);
    v.insert(99, 4);  // appends
    EXPECT_EQ(values_of(v), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(element_counters().faults, 0);
}

TEST(VectorInsert, AnElementOfTheSameVectorSurvivesGrowthAndShifting) {
    counting_scope scope;
    qx::vector<counted> v;
    v.push_back(7);
    v.push_back(8);
    ASSERT_EQ(v.size(), v.capacity());
    v.push_back(v[0]);  // growth frees the block v[0] lives in
    v.insert(0, v[2]);  // the shift moves v[2]
    EXPECT_EQ(values_of(v), (std::vector<int>{7, 7, 8, 7}));
    EXPECT_EQ(element_counters().faults, 0);
}

TEST(VectorInsert, WhenTheVectorCannotGrowNothingIsStoredOrLeaked) {
    assertion_capture capture;
    failing_heap heap;

    qx::vector<u32> values;
    values.push_back(1);
    EXPECT_EQ(values.size(), 0u);

    object_record shared_record;
    // The target lives on the stack with no references. Taking one and dropping it again would
    // bring the count to zero and destroy the object, so a failed push must not touch the count at
    // all.
    counted_object shared_target(&shared_record);
    qx::shared_vector<counted_object*> shared;
    shared.push_back(&shared_target);
    EXPECT_EQ(shared.size(), 0u);
    EXPECT_EQ(shared_target.references(), 0u);  // no reference was taken

    object_record owned;
    qx::auto_vector<counted_object*> autos;
    autos.push_back(new counted_object(&owned));
    EXPECT_EQ(autos.size(), 0u);
    EXPECT_EQ(owned.destroyed, 1);  // handed over, so deleted rather than leaked
}

// ----- erase ------------------------------------------------------------------

struct erase_case {
    u32 capacity, size, index;
    // The state expected after the erase. The result is the index that was passed, or the size
    // when the index lies past it, so index 40 with 6 elements gives 6.
    u32 size_after, capacity_after, result;
};

class VectorErase : public ::testing::TestWithParam<erase_case> {};

TEST_P(VectorErase, RemovesShiftsAndHalvesOnceSizePlus2IsBelowHalfTheCapacity) {
    const erase_case c = GetParam();
    counting_scope scope;
    qx::vector<counted> v;
    // Because reserve is exact, the vector starts at precisely the capacity the case names, and
    // the pushes below do not change it.
    v.reserve(c.capacity);
    std::vector<int> expected;
    for (u32 i = 0; i < c.size; ++i) {
        v.push_back(static_cast<int>(i));
        // An index at or past the size never matches here, so for those cases the expected list
        // keeps all the elements.
        if (i != c.index) expected.push_back(static_cast<int>(i));
    }
    EXPECT_EQ(v.erase(c.index), c.result);
    EXPECT_EQ(v.size(), c.size_after);
    EXPECT_EQ(v.capacity(), c.capacity_after);
    EXPECT_EQ(values_of(v), expected);
    // Halving relocates the remaining elements, but each copy is matched by a destroy, so only the
    // surviving elements count as live.
    EXPECT_EQ(element_counters().live(), static_cast<int>(c.size_after));
    EXPECT_EQ(element_counters().faults, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, VectorErase,
                         ::testing::Values(erase_case{16, 6, 0, 5, 8, 0},   // 5 + 2 < 8: halves
                                           erase_case{16, 7, 3, 6, 16, 3},  // 6 + 2 is not below 8
                                           erase_case{16, 6, 5, 5, 8, 5},   // the last: the end
                                           erase_case{16, 6, 6, 6, 16, 6},  // at the size: nothing
                                           erase_case{16, 6, 40, 6, 16,
                                                      6},  // past the size: nothing
                                           erase_case{5, 1, 0, 0, 5, 0}));  // 0 + 2 is not below 2

TEST(VectorErase, EmptyingFromTheFrontShrinksInHalvingSteps) {
    qx::vector<u32> v;
    v.reserve(64);
    for (u32 i = 0; i < 30; ++i) v.push_back(i);
    std::vector<u32> capacities;
    while (!v.empty()) {
        v.erase(0);
        if (capacities.empty() || capacities.back() != v.capacity())
            capacities.push_back(v.capacity());
    }
    // 29 + 2 < 32 already halves at the first erase; below 4 nothing halves.
    EXPECT_EQ(capacities, (std::vector<u32>{32, 16, 8, 4}));
}

TEST(VectorErase, PointerKindsReleaseOrDeleteAndMarkTheSlot) {
    object_record a, b;
    auto* survivor = new counted_object(&a);
    survivor->add_ref();
    qx::shared_vector<counted_object*> shared;
    shared.push_back(new counted_object(&b));
    shared.push_back(survivor);
    EXPECT_EQ(shared.erase(1), 1u);
    // Slot 1 is past the size now but still within the capacity of 2, since 1 + 2 is not below 1
    // and the block did not shrink. That makes the marker left there readable.
    EXPECT_EQ(slot_bits(reinterpret_cast<void* const&>(shared.data()[1])), 0xF1C1F1C1ull);
    EXPECT_EQ(survivor->references(), 1u);
    survivor->release();

    object_record owned;
    qx::auto_vector<counted_object*> autos;
    autos.push_back(nullptr);
    autos.push_back(new counted_object(&owned));
    autos.erase(1);
    EXPECT_EQ(owned.destroyed, 1);
    EXPECT_EQ(slot_bits(reinterpret_cast<void* const&>(autos.data()[1])), qx::dead_slot_marker);
    autos.erase(0);  // a null entry is only dropped
    EXPECT_EQ(autos.size(), 0u);
}

// ----- clear ------------------------------------------------------------------

TEST(VectorClear, ValuesAreDestroyedInOrderAndTheStorageKeptUnlessAsked) {
    counting_scope scope;
    qx::vector<counted> v;
    for (int i = 0; i < 3; ++i) v.push_back(i);
    element_counters() = {};
    v.clear(false);
    EXPECT_EQ(v.size(), 0u);
    // Three pushes grew the capacity to 2 and then 4, and clear(false) leaves it there.
    EXPECT_EQ(v.capacity(), 4u);
    EXPECT_EQ(element_counters().destroyed_values, (std::vector<int>{0, 1, 2}));
    v.clear(true);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.data(), nullptr);
}

TEST(VectorClear, ASharedVectorReleasesEachElementAndMarksEverySlot) {
    object_record records[3];
    counted_object* kept = new counted_object(&records[0]);
    kept->add_ref();
    qx::shared_vector<counted_object*> v;
    v.push_back(kept);
    v.push_back(new counted_object(&records[1]));
    v.push_back(new counted_object(&records[2]));
    EXPECT_EQ(kept->references(), 2u);

    v.clear(false);
    EXPECT_EQ(v.capacity(), 4u);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(slot_bits(reinterpret_cast<void* const&>(v.data()[i])), 0x00000000F1C1F1C1ull)
            << i;
    EXPECT_EQ(records[1].destroyed + records[2].destroyed, 2);
    EXPECT_EQ(kept->references(), 1u);
    kept->release();
}

TEST(VectorClear, AnAutoVectorDeletesNonNullEntriesAndAlwaysFreesItsStorage) {
    object_record a, b;
    qx::auto_vector<counted_object*> v;
    v.push_back(new counted_object(&a));
    v.push_back(nullptr);
    v.push_back(new counted_object(&b));
    // The argument asks to keep the storage, but for this kind the capacity still drops to zero.
    v.clear(false);
    EXPECT_EQ(a.destroyed, 1);
    EXPECT_EQ(b.destroyed, 1);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.data(), nullptr);
}

TEST(VectorClear, DestroyingThroughTheBaseRemovesTheElements) {
    counting_scope scope;
    using base = qx::vector_t<counted, qx::default_ownership_policy<counted>>;
    // Held and deleted through the base type, so the elements are removed only if destruction
    // reaches the code that knows how to remove them.
    base* v = new qx::vector<counted>();
    v->push_back(1);
    v->push_back(2);
    delete v;
    EXPECT_EQ(element_counters().live(), 0);

    object_record record;
    auto* list = new qx::shared_vector<counted_object*>();
    list->push_back(new counted_object(&record));
    delete list;
    EXPECT_EQ(record.destroyed, 1);
}

// ----- copy -------------------------------------------------------------------

TEST(VectorCopy, AValueCopyStartsOverAndAppendsEachElement) {
    counting_scope scope;
    qx::vector<counted> source;
    source.reserve(16);
    for (int i = 0; i < 3; ++i) source.push_back(i);
    qx::vector<counted> target;
    // The target gets a larger capacity and an element of its own, so the copy has to discard
    // both. Neither its 32 nor the source's 16 remains.
    target.reserve(32);
    target.push_back(99);

    target = source;
    EXPECT_EQ(values_of(target), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(target.capacity(), 4u);  // grown 2, 4 by the pushes

    target = target;  // self-assignment keeps the data
    EXPECT_EQ(values_of(target), (std::vector<int>{0, 1, 2}));

    qx::vector<counted> constructed(source);
    EXPECT_EQ(values_of(constructed), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(element_counters().faults, 0);
}

TEST(VectorCopy, ASharedCopyTakesTheSourcesCapacityAndOneReferenceEach) {
    object_record records[2];
    qx::shared_vector<counted_object*> source;
    source.reserve(8);
    source.push_back(new counted_object(&records[0]));
    source.push_back(new counted_object(&records[1]));
    {
        qx::shared_vector<counted_object*> copy;
        // The copy starts with a capacity different from the source's, so the 8 below can only
        // have come from the source.
        copy.reserve(2);
        copy = source;
        EXPECT_EQ(copy.capacity(), 8u);
        ASSERT_EQ(copy.size(), 2u);
        EXPECT_EQ(copy[0], source[0]);
        EXPECT_EQ(source[0]->references(), 2u);
        EXPECT_EQ(source[1]->references(), 2u);
    }
    // The inner vector released its references when it went out of scope, which leaves the
    // source's own.
    EXPECT_EQ(source[0]->references(), 1u);
    EXPECT_EQ(records[0].destroyed + records[1].destroyed, 0);
}

// ----- layout -----------------------------------------------------------------

TEST(VectorLayout, MatchesTheHostsFieldOrder) {
    qx::vector<u32> v;
    v.reserve(6);
    v.push_back(5);
    unsigned char bytes[sizeof v];
    std::memcpy(bytes, static_cast<const void*>(&v), sizeof bytes);
    const u32* data;
    u32 capacity, size;
    // The data pointer is expected at offset 8, the capacity at 16 and the size at 20; the first 8
    // bytes are not compared. Capacity 6 and size 1 differ, so swapped fields would fail.
    std::memcpy(&data, bytes + 8, sizeof data);
    std::memcpy(&capacity, bytes + 16, sizeof capacity);
    std::memcpy(&size, bytes + 20, sizeof size);
    EXPECT_EQ(data, v.data());
    EXPECT_EQ(capacity, 6u);
    EXPECT_EQ(size, 1u);
}

}  // namespace
