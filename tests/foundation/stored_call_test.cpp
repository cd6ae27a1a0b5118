/*
 * Covers calls that are stored with their target and argument, run later, and report completion
 * through a shared future. Constructing a call creates its future, running it invokes the method
 * and then sets done, and other holders may keep the future after the call is destroyed. Small
 * helper types count copies and note addresses or destruction, which shows how arguments travel
 * and when the last reference goes. The final test lets threads sleep on the future until the call
 * has run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/stored_call.h"
#include "physics/support/failing_nothrow_new.h"

namespace {

using qx::future_state;
using qx::shared_ptr;

// Counts how often it is copied.
struct counted {
    counted() = default;
    // Declaring this also suppresses the implicit move constructor, so a move counts as a copy
    // too.
    counted(const counted& other) : copies(other.copies + 1) {}
    int copies = 0;
};

struct target {
    void bump() { ++bumps; }
    void take_reference(const counted& value) {
        seen_address = &value;
        seen_copies = value.copies;
    }
    void take_copy(counted value) { seen_copies = value.copies; }
    int bumps = 0;
    // Only compared with the stored argument's address, never read through.
    const counted* seen_address = nullptr;
    int seen_copies = -1;
};

// Notes its own destruction, so a test sees when the last reference went.
template <typename Call>
struct watched : Call {
    using Call::Call;
    // Writes through the pointer without a check, so a test has to set it before the last release.
    ~watched() override { *destroyed = true; }
    bool* destroyed = nullptr;
};

qx::u32 count_of(const qx::shared_object* object) { return object->reference_count.load(); }

TEST(StoredCall, MakeFutureGivesAFreshStateHeldOnce) {
    shared_ptr<future_state<void>> future;
    qx::make_future(future);
    ASSERT_TRUE(future);
    EXPECT_EQ(count_of(future.get()), 1u);
    EXPECT_EQ(future->done, 0u);
}

TEST(StoredCall, WithoutMemoryForAFutureTheCallStillRunsWithNothingToMark) {
    shared_ptr<future_state<void>> future;
    // Stays set across both make_future and the call's constructor, so that neither gets a future,
    // and is cleared before the checks.
    g_fail_nothrow = true;
    qx::make_future(future);
    target object;
    qx::member_call0<void, target> call(&object, &target::bump);
    g_fail_nothrow = false;
    EXPECT_FALSE(future);
    // The address of the field is still returned; it is the pointer held there that is null.
    EXPECT_EQ(call.get_future()->get(), nullptr);

    call.call();
    // Must also cope with the null future. The count of 1 below shows that it does not run the
    // method.
    qx::mark_dropped(call);
    EXPECT_EQ(object.bumps, 1);
}

TEST(StoredCall, CallRunsTheMethodAndMarksItsFutureDoneEachTime) {
    target object;
    qx::member_call0<void, target> call(&object, &target::bump);
    ASSERT_TRUE(call.future);
    EXPECT_EQ(call.future->done, 0u);

    call.call();
    EXPECT_EQ(object.bumps, 1);
    EXPECT_EQ(call.future->done, 1u);

    call.call();  // a stored call may run again; done simply stays 1
    EXPECT_EQ(object.bumps, 2);
    EXPECT_EQ(call.future->done, 1u);
}

TEST(StoredCall, GetFutureIsTheAddressOfTheFutureField) {
    target object;
    qx::member_call0<void, target> call(&object, &target::bump);
    qx::stored_call& base = call;
    EXPECT_EQ(base.get_future(), &call.future);
    EXPECT_EQ(base.get_future()->get(), call.future.get());
}

TEST(StoredCall, ReferenceParameterBindsToTheStoredArgument) {
    target object;
    qx::member_call1<void, target, const counted&, counted> call(&object, &target::take_reference,
                                                                 {});
    // Taken as a baseline, because construction may already have copied the argument; only copies
    // made by the call itself matter.
    const int stored_copies = call.argument.copies;
    call.call();
    EXPECT_EQ(object.seen_address, &call.argument);
    EXPECT_EQ(object.seen_copies, stored_copies);
    EXPECT_EQ(call.future->done, 1u);
}

TEST(StoredCall, ValueParameterGetsACopy) {
    target object;
    qx::member_call1<void, target, counted, counted> call(&object, &target::take_copy, {});
    const int stored_copies = call.argument.copies;
    call.call();
    // Exactly one more copy than the stored argument: the one that fills the method's parameter.
    EXPECT_EQ(object.seen_copies, stored_copies + 1);
    EXPECT_EQ(call.argument.copies, stored_copies);
}

TEST(StoredCall, LastReleaseDestroysTheCallButAnotherHolderKeepsTheFuture) {
    target object;
    bool destroyed = false;
    auto* call = new watched<qx::member_call0<void, target>>(&object, &target::bump);
    call->destroyed = &destroyed;
    // Copying the shared_ptr out of the call adds a second reference beside the one in the call's
    // own field.
    shared_ptr<future_state<void>> kept = *call->get_future();
    EXPECT_EQ(count_of(kept.get()), 2u);

    call->add_ref();
    call->call();
    // Drops the only reference, which destroys the call and takes the future from 2 to 1. From
    // here on the call pointer dangles, so the test reads its local flag and the kept future.
    call->release();

    EXPECT_TRUE(destroyed);
    EXPECT_EQ(count_of(kept.get()), 1u);
    EXPECT_EQ(kept->done, 1u);
}

// A waiter as the engine's conventions describe it: under the future's lock,
// sleep while not done.
void wait_done(future_state<void>& future) {
    // Taken before done is first read. Since done is tested before each sleep, a waiter that
    // arrives after the call has run returns at once.
    future.lock.enter();
    while (future.done == 0) future.condition.sleep(future.lock);
    future.lock.leave();
}

TEST(StoredCallConcurrency, WaitersOnOtherThreadsWakeOnceTheCallHasRun) {
    target object;
    qx::member_call0<void, target> call(&object, &target::bump);
    std::atomic<int> woken{0};
    std::thread waiters[3];
    for (auto& waiter : waiters)
        waiter = std::thread([&] {
            // Takes no reference of its own: the call, and with it the future, outlives the
            // threads because they are joined before the test ends.
            wait_done(*call.future);
            woken.fetch_add(1);
        });
    std::thread runner([&] { call.call(); });
    runner.join();
    // A waiter that is never woken shows up as a hang in this join, not as a failed check.
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_EQ(object.bumps, 1);
}

}  // namespace
