/*
 * Exercises signals that keep counted references to their listeners and emit over a snapshot of
 * the list. Connect adds a reference, Disconnect and the signal's destruction drop it, and a
 * running emission holds its own, so handlers may change the list or emit again while they are
 * being called. Most checks read a journal in which listeners note calls and destructions in
 * order; the last test runs emissions against constant connecting and disconnecting on another
 * thread.
 */
#include <gtest/gtest.h>

#include "cstl/support/counting.h"
#include "foundation/signal.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using qx::u32;
using qx::test::object_record;

using signal = qx::Signal1<int>;

// Appends "name:argument" to a shared journal and runs an optional action.
class journal_listener : public signal::IListener {
public:
    journal_listener(std::string name, std::vector<std::string>* journal,
                     object_record* record = nullptr)
        : name(std::move(name)), journal(journal), record(record) {}
    // Runs when the last reference goes, often as the signal itself is destroyed. A journal must
    // therefore be declared before the signal, so that it is still there to be written to.
    ~journal_listener() override {
        if (record) ++record->destroyed;
        if (journal) journal->push_back(name + " destroyed");
    }
    void OnEmit(int argument) override {
        // Unlike the destructor, this needs a journal: a listener built with a null one must not
        // receive an emission.
        journal->push_back(name + ":" + std::to_string(argument));
        if (action) action(argument);
    }

    std::string name;
    std::vector<std::string>* journal;
    object_record* record;
    std::function<void(int)> action;
};

TEST(Signal, EmitWithoutListenersCallsNothing) {
    signal s;
    s.Emit(1);
    EXPECT_EQ(s.listeners.size(), 0u);
}

TEST(Signal, EmitCallsEachListenerOnceInListOrderAndKeepsTheirCounts) {
    std::vector<std::string> journal;
    signal s;
    // Listeners start with no references, so after Connect the list is their only owner and the
    // signal's end destroys them.
    journal_listener* listeners[] = {new journal_listener("a", &journal),
                                     new journal_listener("b", &journal),
                                     new journal_listener("c", &journal)};
    for (auto* l : listeners) s.Connect(l);
    s.Emit(7);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:7", "b:7", "c:7"}));
    for (auto* l : listeners) EXPECT_EQ(l->reference_count.load(), 1u);
}

TEST(Signal, AListenerRemovedDuringAnEmissionGetsItAndLivesUntilItEnds) {
    std::vector<std::string> journal;
    signal s;
    auto* first = new journal_listener("first", &journal);
    auto* second = new journal_listener("second", &journal);
    s.Connect(first);
    s.Connect(second);
    first->action = [&](int) {
        // The second listener goes from 2 references to 1 here, is still called from the snapshot,
        // and is destroyed when the snapshot lets go. That is the order the journal shows.
        s.Disconnect(second);  // drops the list's reference, the snapshot still holds one
        journal.push_back("disconnected");
    };
    s.Emit(1);
    EXPECT_EQ(journal, (std::vector<std::string>{"first:1", "disconnected", "second:1",
                                                 "second destroyed"}));
    journal.clear();
    // The second listener no longer exists, so running the action again would pass a dangling
    // pointer to Disconnect.
    first->action = nullptr;
    s.Emit(2);
    EXPECT_EQ(journal, (std::vector<std::string>{"first:2"}));
}

TEST(Signal, AListenerAddedDuringAnEmissionOnlyGetsLaterOnes) {
    std::vector<std::string> journal;
    signal s;
    auto* first = new journal_listener("first", &journal);
    auto* late = new journal_listener("late", &journal);
    s.Connect(first);
    first->action = [&](int) {
        s.Connect(late);
        // Without this the second emission would connect the late listener again. It has to stay
        // the last statement, since it destroys the lambda that is running, along with its
        // captures.
        first->action = nullptr;
    };
    s.Emit(1);
    s.Emit(2);
    EXPECT_EQ(journal, (std::vector<std::string>{"first:1", "first:2", "late:2"}));
}

TEST(Signal, AHandlerMayEmitAgain) {
    std::vector<std::string> journal;
    signal s;
    auto* listener = new journal_listener("l", &journal);
    s.Connect(listener);
    listener->action = [&](int argument) {
        // Each level emits from inside a handler, 2 then 1 then 0, where the condition ends the
        // recursion. An emission that held a non-recursive lock while calling listeners would
        // block here.
        if (argument > 0) s.Emit(argument - 1);
    };
    s.Emit(2);
    EXPECT_EQ(journal, (std::vector<std::string>{"l:2", "l:1", "l:0"}));
}

TEST(Signal, DestructionReleasesEveryListener) {
    object_record kept_record, dropped_record;
    auto* kept = new journal_listener("kept", nullptr, &kept_record);
    // The test's own reference: the count is 1 here, 2 once connected, and 1 again after the
    // signal is gone, while the other listener falls to 0.
    kept->add_ref();
    {
        signal s;
        s.Connect(kept);
        s.Connect(new journal_listener("dropped", nullptr, &dropped_record));
    }
    EXPECT_EQ(dropped_record.destroyed, 1);
    EXPECT_EQ(kept->reference_count.load(), 1u);
    kept->release();
    EXPECT_EQ(kept_record.destroyed, 1);
}

TEST(Signal, DisconnectingAnUnknownListenerChangesNothing) {
    std::vector<std::string> journal;
    signal s;
    s.Connect(new journal_listener("a", &journal));
    // Lives on the stack with a count of 0, so Disconnect must not release a listener it does not
    // find in the list.
    journal_listener stranger("stranger", nullptr);
    s.Disconnect(&stranger);
    EXPECT_EQ(s.listeners.size(), 1u);
    EXPECT_EQ(stranger.reference_count.load(), 0u);
}

class pair_listener : public qx::Signal2<int, bool>::IListener {
public:
    explicit pair_listener(std::vector<std::pair<int, bool>>* calls) : calls(calls) {}
    void OnEmit(int first, bool second) override { calls->push_back({first, second}); }
    std::vector<std::pair<int, bool>>* calls;
};

TEST(Signal, ATwoArgumentSignalPassesBoth) {
    std::vector<std::pair<int, bool>> calls;
    qx::Signal2<int, bool> s;
    s.Connect(new pair_listener(&calls));
    s.Emit(4, true);
    s.Emit(5, false);
    EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{4, true}, {5, false}}));
}

class counting_listener : public signal::IListener {
public:
    void OnEmit(int) override { calls.fetch_add(1); }
    // Atomic because several emitting threads call the same listener at once.
    std::atomic<int> calls{0};
};

TEST(SignalConcurrency, EmissionsRaceWithConnectAndDisconnect) {
    signal s;
    auto* steady = new counting_listener;
    steady->add_ref();  // the test's own reference, to read the count at the end
    s.Connect(steady);
    constexpr int emitters = 3, emissions = 2000;
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop.load()) {
            auto* passing = new counting_listener;
            s.Connect(passing);
            // After this call the pointer must not be used: the listener dies here, or on an
            // emitting thread if a snapshot still holds it.
            s.Disconnect(passing);
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < emitters; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < emissions; ++i) s.Emit(i);
        });
    for (auto& thread : threads) thread.join();
    // Set only after the emitters have finished, so the list keeps changing for as long as they
    // run.
    stop = true;
    churn.join();
    // The steady listener stays connected throughout, so it must get every one of the 3 * 2000 =
    // 6000 emissions, whatever happens to the others.
    EXPECT_EQ(steady->calls.load(), emitters * emissions);
    EXPECT_EQ(s.listeners.size(), 1u);
    steady->release();
}

}  // namespace
