/*
 * Pins down the life cycle of intrusively counted objects: a new object holds no references, the
 * last release destroys it, and an attached weak control is marked dead or freed before the
 * destructor runs. Test objects write what they see into records that outlive them, so a
 * destruction can be checked after the object is gone. Further tests follow the same counts
 * through shared_ptr assignment, copying and moving, through release_slot, and through threads
 * that release at the same time.
 */
#include <gtest/gtest.h>

#include "cstl/heap_allocator"
#include "cstl/support/counting.h"
#include "foundation/shared_object.h"

#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace {

using qx::u32;
using qx::u64;
using qx::test::counted_object;
using qx::test::object_record;

// A weak control as the host makes it: from the same heap.
qx::weak_control* host_weak_control(u32 count, u32 alive) {
    // The block has to come from this heap because two sides may free it: the object's last
    // release when it holds the only count, or the test itself through DefaultHeapAllocator::free.
    void* block = qx::DefaultHeapAllocator::allocate(sizeof(qx::weak_control));
    auto* control = new (block) qx::weak_control;
    control->count = count;
    control->alive = alive;
    return control;
}

// Takes and drops a reference to itself while it is being destroyed.
class self_referencing : public qx::shared_object {
public:
    explicit self_referencing(int* destroyed) : destroyed(destroyed) {}
    // Were the count still 0 here, the pair below would take it to 1 and back to 0 and start a
    // second destruction. The counter is reached through a pointer so that the test can read it
    // afterwards.
    ~self_referencing() override {
        ++*destroyed;
        add_ref();
        release();
    }
    int* destroyed;
};

// A parent whose only reference to its child is its own pointer.
class parent : public qx::shared_object {
public:
    // Destroying the parent also destroys this member, which drops the child's reference after the
    // destructor body has run.
    qx::shared_ptr<parent> child;
    object_record* record = nullptr;
    ~parent() override {
        if (record) ++record->destroyed;
    }
};

TEST(SharedObject, StartsWithoutReferencesAndDiesAtTheLastRelease) {
    object_record record;
    auto* object = new counted_object(&record);
    EXPECT_EQ(object->references(), 0u);
    EXPECT_EQ(object->weak.load(), nullptr);
    object->add_ref();
    object->add_ref();
    object->release();
    EXPECT_EQ(record.destroyed, 0);
    object->release();
    EXPECT_EQ(record.destroyed, 1);
    // The record holds the count as the destructor saw it, since the object can no longer be read
    // at this point.
    EXPECT_EQ(record.count_seen_in_destructor, 0xFFFFFFFFu);  // the dying mark
}

TEST(SharedObject, AReferenceTakenDuringDestructionDoesNotDestroyTwice) {
    int destroyed = 0;
    auto* object = new self_referencing(&destroyed);
    object->add_ref();
    object->release();
    EXPECT_EQ(destroyed, 1);
}

TEST(SharedObject, ACopyIsANewObjectWithoutReferences) {
    counted_object original;
    original.add_ref();
    original.weak = host_weak_control(2, 1);
    counted_object copy(original);
    EXPECT_EQ(copy.references(), 0u);
    EXPECT_EQ(copy.weak.load(), nullptr);

    counted_object assigned;
    assigned.add_ref();
    assigned = original;  // keeps its own count and control
    EXPECT_EQ(assigned.references(), 1u);
    EXPECT_EQ(assigned.weak.load(), nullptr);
    // The original lives on the stack and its one reference is never released, so no last release
    // deals with the control. The test unlinks it first and then frees it by hand.
    qx::DefaultHeapAllocator::free(original.weak.exchange(nullptr));
}

// One starting state of the control and its expected fate. The object's own share is part of
// control_count, so a count of 1 means the control goes with the object, while 2 leaves it at 1
// for the remaining holder.
struct weak_case {
    u32 control_count;
    u32 alive;
    bool control_freed;
};

class SharedObjectWeakControl : public ::testing::TestWithParam<weak_case> {};

TEST_P(SharedObjectWeakControl, TheLastReleaseMarksTheControlDeadBeforeDestroying) {
    const weak_case c = GetParam();
    object_record record;
    auto* object = new counted_object(&record);
    qx::weak_control* control = host_weak_control(c.control_count, c.alive);
    object->weak = control;
    object->add_ref();
    object->release();  // an alive flag already 0 must not hang this

    // Stops here on failure, because the checks below rely on the destructor having filled in the
    // record.
    ASSERT_EQ(record.destroyed, 1);
    if (c.control_freed) {
        EXPECT_EQ(record.weak_seen_in_destructor,
                  nullptr);  // freed (ASan checks) and unlinked first
    } else {
        EXPECT_EQ(record.weak_seen_in_destructor, control);
        EXPECT_EQ(control->alive.load(), 0u);
        EXPECT_EQ(control->count.load(), c.control_count - 1);
        // The remaining count stands for a weak holder that does not exist in this test, so nobody
        // else would free the control.
        qx::DefaultHeapAllocator::free(control);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedObjectWeakControl,
                         ::testing::Values(weak_case{1, 1, true},   // only the object held it
                                           weak_case{2, 1, false},  // a weak holder remains
                                           weak_case{2, 0, false},  // already marked dead
                                           weak_case{1, 0, true}));

TEST(SharedObject, ReleasingASlotMarksItEvenWhenTheObjectSurvives) {
    object_record record;
    auto* object = new counted_object(&record);
    object->add_ref();
    object->add_ref();
    // A separate variable, because release_slot overwrites the pointer it is given and the object
    // is still needed through its own name.
    counted_object* slot = object;
    qx::release_slot(&slot);
    u64 bits;
    // Copies the slot's raw bytes, as it now holds a marker and not the address of an object.
    std::memcpy(&bits, &slot, sizeof bits);
    EXPECT_EQ(bits, 0x00000000F1C1F1C1ull);
    EXPECT_EQ(object->references(), 1u);

    counted_object* empty = nullptr;
    qx::release_slot(&empty);  // nothing to release, but the slot is still marked
    std::memcpy(&bits, &empty, sizeof bits);
    EXPECT_EQ(bits, qx::dead_slot_marker);

    object->release();
    EXPECT_EQ(record.destroyed, 1);
}

TEST(SharedPtr, AssignmentTakesAndDropsReferences) {
    object_record first_record, second_record;
    auto* first = new counted_object(&first_record);
    auto* second = new counted_object(&second_record);

    qx::shared_ptr<counted_object> p;
    EXPECT_EQ(p = first, first);  // the result is the new pointer
    EXPECT_EQ(first->references(), 1u);

    p = first;  // its own pointer, even holding the last reference: nothing changes
    EXPECT_EQ(first->references(), 1u);
    EXPECT_EQ(first_record.destroyed, 0);

    p = second;
    EXPECT_EQ(first_record.destroyed, 1);
    EXPECT_EQ(second->references(), 1u);

    {
        qx::shared_ptr<counted_object> copy(p);
        EXPECT_EQ(second->references(), 2u);
        // Moving hands the reference over: the count stays at 2 and the source is left empty, so
        // the end of the block drops one reference and not two.
        qx::shared_ptr<counted_object> moved(std::move(copy));
        EXPECT_EQ(second->references(), 2u);
        EXPECT_FALSE(copy);
    }
    EXPECT_EQ(second->references(), 1u);

    EXPECT_EQ(p = nullptr, nullptr);
    EXPECT_EQ(second_record.destroyed, 1);
    EXPECT_FALSE(p);
}

// The new pointer must gain its reference before the old one is dropped. The child goes from 1 to
// 2, then the dying parent's member takes it back to 1. In the opposite order the child would be
// destroyed together with the parent, before the assignment could take hold of it.
TEST(SharedPtr, AssigningAPointerKeptAliveOnlyByTheHeldObjectIsSafe) {
    object_record parent_record, child_record;
    auto* root = new parent;
    root->record = &parent_record;
    root->child = new parent;
    root->child->record = &child_record;

    qx::shared_ptr<parent> p(root);
    p = p->child.get();  // the parent dies, the child must not
    EXPECT_EQ(parent_record.destroyed, 1);
    EXPECT_EQ(child_record.destroyed, 0);
    EXPECT_EQ(p->reference_count.load(), 1u);
    p = nullptr;
    EXPECT_EQ(child_record.destroyed, 1);
}

TEST(SharedObjectConcurrency, ConcurrentReleasesDestroyExactlyOnce) {
    constexpr int thread_count = 4;
    for (int round = 0; round < 20; ++round) {
        object_record record;
        auto* object = new counted_object(&record);
        // All references exist before any thread starts; otherwise an early thread could destroy
        // the object while later ones still need it.
        for (int t = 0; t < thread_count; ++t) object->add_ref();  // one for each thread
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < thread_count; ++t) {
            threads.emplace_back([object, &ready] {
                ++ready;
                // Spins until all four threads have arrived, so that their counting overlaps
                // instead of running one thread after another.
                while (ready.load() < thread_count) {}
                for (int i = 0; i < 2000; ++i) {
                    // Each pass takes the count up by two and down again. The thread's own
                    // reference keeps it above zero until the release after the loop.
                    qx::shared_ptr<counted_object> held(object);
                    qx::shared_ptr<counted_object> copy(held);
                }
                object->release();  // the last of these destroys it, wherever it runs
            });
        }
        // Joining comes before the check because any of the threads may be the one that writes the
        // record, and they all use the local ready counter.
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(record.destroyed, 1);
    }
}

}  // namespace
