// What qx::indexed_vector does to its elements, for each kind the engine
// stores: values copy-constructed on a move, shared references, records that
// hold references or names, owned objects and owned heap blocks; and what a
// refused allocation leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "cstl/indexed_vector"
#include "foundation/string.h"
#include "support/allocation_failure.h"
#include "support/counting.h"
#include "support/indexed_support.h"

namespace {

using qx::u32;
using qx::test::counted;
using qx::test::counted_object;
using qx::test::element_counters;
using qx::test::elements_of;
using qx::test::identity;
using qx::test::object_record;
using qx::test::order_of;
using std::vector;

using values = qx::indexed_vector<counted>;
using shared_refs =
    qx::indexed_vector<counted_object*, qx::shared_ptr_ownership_policy<counted_object*>>;
using owned_objects =
    qx::indexed_vector<counted_object*, qx::auto_ptr_ownership_policy<counted_object*>>;
using owned_blocks = qx::indexed_vector<void*, qx::heap_block_ownership_policy<void*>>;

// Bit pattern expected in a pointer slot once its element has been removed. Tests look for it in
// slots whose block is still allocated.
constexpr std::uintptr_t marker = 0xF1C1F1C1u;

template <typename P>
std::uintptr_t slot_bits(P* slot) {
    // Turns the stored pointer into a number without following it, as a removed element's slot no
    // longer holds a usable address.
    return reinterpret_cast<std::uintptr_t>(*slot);
}

vector<int> values_of(const values& v) {
    vector<int> out;
    // Goes through elements_of, so the values come in logical order whatever slots they occupy.
    for (const counted& c : elements_of(v)) out.push_back(c.value);
    return out;
}

// One step applied to a freshly filled container, with the logical contents it must leave. The
// name labels a failure in the trace.
struct Operation {
    const char* name;
    std::function<void(values&)> run;
    vector<int> expected;
};

TEST(IndexedVectorValues, EveryElementIsDestroyedOnceAndNoFreeSlotIsTouched) {
    // Start: capacity 8, logical 4, 3, 2, 1, 0 (value k in slot k).
    const Operation operations[] = {
        {"erase", [](values& v) { v.erase(1); }, {4, 2, 1, 0}},
        {"erase past the count", [](values& v) { v.erase(9); }, {4, 3, 2, 1, 0}},
        {"insert", [](values& v) { v.insert(2, counted(7)); }, {4, 3, 7, 2, 1, 0}},
        {"insert into the freed slot",
         [](values& v) {
             v.erase(0);
             v.push_back(counted(8));
         },
         {3, 2, 1, 0, 8}},
        {"grow",
         [](values& v) {
             for (int k = 5; k < 9; ++k) v.push_front(counted(k));
         },
         {8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"shrink",
         [](values& v) {
             v.reserve(16);
             v.erase(0);
         },
         {3, 2, 1, 0}},
        {"reserve below the count", [](values& v) { v.reserve(2); }, {4, 3}},
        {"clear", [](values& v) { v.clear(false); }, {}},
        {"clear with freeing", [](values& v) { v.clear(true); }, {}},
    };
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.name);
        qx::test::counting_scope scope;
        {
            values v(8);
            for (int k = 0; k < 5; ++k) v.push_front(counted(k));
            op.run(v);
            EXPECT_EQ(values_of(v), op.expected);
            EXPECT_EQ(element_counters().live(), static_cast<int>(v.count));
        }
        EXPECT_EQ(element_counters().live(), 0);
        EXPECT_EQ(element_counters().faults, 0);
    }
}

TEST(IndexedVectorValues, ReserveToTheSameCapacityCopiesNothing) {
    qx::test::counting_scope scope;
    values v(4);
    v.push_back(counted(1));
    // Remembered after the push, which may count copies of its own.
    const int copies = element_counters().copied;
    v.reserve(4);
    EXPECT_EQ(element_counters().copied, copies);
}

TEST(IndexedVectorValues, RemovalsDestroyInLogicalOrder) {
    qx::test::counting_scope scope;
    values v(8);
    for (int k = 0; k < 5; ++k) v.push_front(counted(k));  // logical 4, 3, 2, 1, 0
    // Drops what the temporaries from the pushes recorded, leaving the container's own removals.
    // Slot order would give 0, 1, 2, 3, 4 instead.
    element_counters().destroyed_values.clear();
    v.clear(false);
    EXPECT_EQ(element_counters().destroyed_values, (vector<int>{4, 3, 2, 1, 0}));
}

// A test-held reference keeps each object alive, so the container's own
// reference shows as a count of 2.
struct SharedFixture {
    // Created at its final size because the objects keep pointers to the records, which a
    // reallocation would leave dangling. The records also outlive the release calls in the
    // destructor.
    vector<object_record> records = vector<object_record>(6);
    vector<counted_object*> objects;
    SharedFixture() {
        for (object_record& r : records) {
            objects.push_back(new counted_object(&r));
            // This is the reference the fixture holds, so an object outside any container shows a
            // count of 1.
            objects.back()->add_ref();
        }
    }
    ~SharedFixture() {
        // Gives back the fixture's reference. Tests declare the fixture before the container, so
        // the container has let go of its own by then.
        for (counted_object* o : objects) o->release();
    }
    vector<u32> references() const {
        vector<u32> out;
        for (counted_object* o : objects) out.push_back(o->references());
        return out;
    }
};

TEST(IndexedVectorSharedReferences, ContainerHoldsExactlyOneReferencePerElement) {
    SharedFixture f;
    shared_refs v;
    // Growing must carry the references along: a count of 3 would mean one was added on the way
    // and 1 that one was lost. Object 5 is never inserted and serves as the baseline.
    for (int k = 0; k < 5; ++k) v.push_back(f.objects[k]);  // grows 2 -> 4 -> 8
    EXPECT_EQ(f.references(), (vector<u32>{2, 2, 2, 2, 2, 1}));

    v.reserve(3);  // keeps the first three, releases the others
    EXPECT_EQ(f.references(), (vector<u32>{2, 2, 2, 1, 1, 1}));

    // Read before the erase, which moves the slot number to the free part of the order array.
    const u32 slot = v.order[1];
    v.erase(1);
    EXPECT_EQ(f.references(), (vector<u32>{2, 1, 2, 1, 1, 1}));
    EXPECT_EQ(slot_bits(v.slots + slot), marker);
}

TEST(IndexedVectorSharedReferences, ClearReleasesAndMarksEverySlot) {
    for (bool free_storage : {false, true}) {
        SCOPED_TRACE(free_storage);
        SharedFixture f;
        shared_refs v(8);
        for (int k = 0; k < 4; ++k) v.push_front(f.objects[k]);
        v.clear(free_storage);
        EXPECT_EQ(f.references(), (vector<u32>{1, 1, 1, 1, 1, 1}));
        // With freeing there is no block left to look into, so the markers are checked just for
        // the kept one. The four pushes used slots 0 to 3.
        if (!free_storage) {
            for (u32 s = 0; s < 4; ++s) EXPECT_EQ(slot_bits(v.slots + s), marker) << s;
            EXPECT_EQ(order_of(v), identity(8));
        }
    }
}

TEST(IndexedVectorSharedReferences, LastReferenceDiesWithItsElement) {
    // No reference is held by the test, so the container's own is the last one and removing an
    // element destroys its object. The records come first to outlive the container.
    object_record erased, cleared;
    {
        shared_refs v;
        v.push_back(new counted_object(&erased));
        v.push_back(new counted_object(&cleared));
        v.erase(0);
        EXPECT_EQ(erased.destroyed, 1);
        EXPECT_EQ(cleared.destroyed, 0);
    }
    EXPECT_EQ(cleared.destroyed, 1);  // destruction clears with freeing
}

TEST(IndexedVectorRecords, SharedReferencesInsideRecordsSurviveCopyingMoves) {
    SharedFixture f;
    {
        qx::indexed_vector<qx::shared_ptr<counted_object>> v;
        for (int k = 0; k < 5; ++k) v.push_front(qx::shared_ptr<counted_object>(f.objects[k]));
        EXPECT_EQ(f.references(), (vector<u32>{2, 2, 2, 2, 2, 1}));
        v.erase(0);    // object 4; 4 + 2 is not below 4
        v.reserve(2);  // keeps objects 3 and 2
        EXPECT_EQ(f.references(), (vector<u32>{1, 1, 2, 2, 1, 1}));
        EXPECT_EQ(v[0].get(), f.objects[3]);
        EXPECT_EQ(v[1].get(), f.objects[2]);
    }
    EXPECT_EQ(f.references(), (vector<u32>{1, 1, 1, 1, 1, 1}));
}

// The string is copied along with the entry, while value is a plain pointer that is carried over
// unchanged and not owned.
struct NamedEntry {
    qx::string name;
    void* value;
};

TEST(IndexedVectorRecords, NamesAreCopiedOnGrowthAndLoseTheirCache) {
    qx::indexed_vector<NamedEntry> v;
    int target = 0;
    v.push_back(NamedEntry{qx::string("alpha"), &target});
    v.push_back(NamedEntry{qx::string("beta"), nullptr});
    // A host-made name may carry a cached hash and length.
    v[0].name.cached_hash = 0x1234;
    // The packed length of 5 is that of alpha, so the cached state looks complete and its loss in
    // the copy can be noticed.
    v[0].name.flags = qx::string::hash_valid_flag | qx::string::length_valid_flag |
                      (5u << qx::string::length_shift);
    // Kept for comparing addresses alone; growth destroys the old entry, so the text must not be
    // read through it afterwards.
    const char* old_text = v[0].name.text();

    // The first two entries fill the initial capacity of 2.
    v.push_back(NamedEntry{qx::string("gamma"), nullptr});  // grows: copy-constructs each entry
    EXPECT_TRUE(v[0].name == "alpha");
    EXPECT_NE(v[0].name.text(), old_text);
    EXPECT_EQ(v[0].name.flags, 0u);
    EXPECT_EQ(v[0].name.cached_hash, 0u);
    EXPECT_EQ(v[0].value, &target);
    EXPECT_TRUE(v[1].name == "beta");
    EXPECT_TRUE(v[2].name == "gamma");
}

TEST(IndexedVectorOwnedObjects, RemovalDeletesAndMarksButClearKeepsTheBlock) {
    object_record records[4];
    owned_objects v(8);
    // The container takes over each object here, so the test must not delete any of them itself.
    for (object_record& r : records) v.push_back(new counted_object(&r));
    v.push_back(nullptr);  // null entries are allowed and skipped

    const u32 slot = v.order[1];
    v.erase(1);
    EXPECT_EQ(records[1].destroyed, 1);
    EXPECT_EQ(slot_bits(v.slots + slot), marker);

    v.clear(false);
    // Exactly one destruction each also holds for record 1: clearing must not touch the slot that
    // the erase had already released.
    for (const object_record& r : records) EXPECT_EQ(r.destroyed, 1);
    EXPECT_EQ(v.capacity, 8u);  // unlike an auto vector, the block stays
    EXPECT_EQ(order_of(v), identity(8));
    // Covers slot 1, marked by the earlier erase, and slot 4, which held the null entry.
    for (u32 s = 0; s < 5; ++s) EXPECT_EQ(slot_bits(v.slots + s), marker) << s;
}

TEST(IndexedVectorOwnedBlocks, RemovalFreesTheBlockAndMarksItsSlot) {
    owned_blocks v;
    // The blocks come from the engine's allocator because the ownership policy is what gives them
    // back to the heap.
    for (int k = 0; k < 3; ++k) v.push_back(qx::DefaultHeapAllocator::allocate(64));
    const u32 slot = v.order[0];
    v.erase(0);
    EXPECT_EQ(slot_bits(v.slots + slot), marker);
    EXPECT_EQ(v.count, 2u);
    // The remaining blocks are freed by the destructor (the leak checker
    // of the sanitizer build notices when they are not).
}

TEST(IndexedVectorAllocationFailure, RefusedReserveLeavesTheContainerAsItWas) {
    qx::indexed_vector<int> v;
    // The third push finds capacity 2 full, so growth first compacts 1, 0 into slots 0 and 1; the
    // value 2 then takes slot 2 and goes to the front.
    for (int k = 0; k < 3; ++k) v.push_front(k);  // capacity 4, order 2, 0, 1, 3
    const int* slots = v.slots;
    qx::test::assertion_capture capture;
    {
        qx::test::failing_heap heap;
        v.reserve(16);
        // Going down needs a new block as well. When it is refused, the element that would have
        // been cut off must stay.
        v.reserve(2);
    }
    ASSERT_EQ(capture.assertions().size(), 2u);
    EXPECT_EQ(capture.assertions()[0].condition, "p != nullptr");
    EXPECT_EQ(v.slots, slots);
    EXPECT_EQ(v.capacity, 4u);
    EXPECT_EQ(order_of(v), (vector<u32>{2, 0, 1, 3}));
    EXPECT_EQ(elements_of(v), (vector<int>{2, 1, 0}));
}

TEST(IndexedVectorAllocationFailure, InsertThatCannotGrowStoresNothingAndLeaksNothing) {
    qx::test::assertion_capture capture;

    qx::test::counting_scope scope;
    // Each of the three containers gets two elements, which fills capacity 2, so the next
    // insertion has to grow and meets the refusal.
    values by_value;
    by_value.push_back(counted(1));
    by_value.push_back(counted(2));

    SharedFixture f;
    shared_refs shared;
    shared.push_back(f.objects[0]);
    shared.push_back(f.objects[1]);

    object_record handed_over;
    owned_objects owned;
    owned.push_back(nullptr);
    owned.push_back(nullptr);
    {
        qx::test::failing_heap heap;
        by_value.push_back(counted(3));
        shared.push_front(f.objects[2]);
        // Ownership passes with the call even when it fails: the container destroys the object
        // itself, and a caller that deleted it too would do so twice.
        owned.push_back(new counted_object(&handed_over));
    }
    EXPECT_EQ(capture.assertions().size(), 3u);
    EXPECT_EQ(values_of(by_value), (vector<int>{1, 2}));
    // Just the two stored values remain; the temporary made for the refused push is gone as well.
    EXPECT_EQ(element_counters().live(), 2);
    EXPECT_EQ(shared.count, 2u);
    EXPECT_EQ(f.objects[2]->references(), 1u);  // no reference was added
    EXPECT_EQ(owned.count, 2u);
    EXPECT_EQ(handed_over.destroyed, 1);  // the container was handed it and could not keep it
}

TEST(IndexedVectorAllocationFailure, RefusedShrinkStillErases) {
    qx::indexed_vector<int> v(16);
    for (int k = 0; k < 6; ++k) v.push_back(k);
    qx::test::assertion_capture capture;
    {
        qx::test::failing_heap heap;
        // Five elements are left and 5 + 2 is below 8, so the erase asks for a smaller block.
        // Being refused costs the shrink, not the erase.
        v.erase(0);
    }
    EXPECT_EQ(capture.assertions().size(), 1u);
    EXPECT_EQ(v.capacity, 16u);
    EXPECT_EQ(elements_of(v), (vector<int>{1, 2, 3, 4, 5}));
    // Element 0 sat in slot 0, and with no compaction that number now stands behind the five live
    // entries.
    EXPECT_EQ(v.order[v.count], 0u);  // the freed slot is still the next one used
}

TEST(IndexedVectorAllocationFailure, PresizedConstructionStaysEmpty) {
    qx::test::assertion_capture capture;
    qx::test::failing_heap heap;
    qx::indexed_vector<int> v(8);
    EXPECT_EQ(capture.assertions().size(), 1u);
    // The requested capacity must not be recorded without a block, or a later push would write
    // through a null pointer.
    EXPECT_EQ(v.slots, nullptr);
    EXPECT_EQ(v.capacity, 0u);
    EXPECT_EQ(v.order, nullptr);
}

}  // namespace
