#pragma once
// Completion states: a future is marked done once the call it belongs to has
// run, and every thread sleeping on it is woken then. Nothing in the engine
// waits on one; they exist for whoever holds them.
#include <new>

#include "foundation/platform/condition_variable.h"
#include "foundation/platform/critical_section.h"
#include "foundation/platform/scoped_lock.h"
#include "foundation/shared_object.h"
#include "foundation/types.h"

namespace qx {

template <typename R>
class future_state;

template <>
class future_state<void> : public shared_object {
public:
    future_state() {
        lock.init();
        condition.init();
    }
    ~future_state() override { lock.destroy(); }
    future_state(const future_state&) = delete;
    future_state& operator=(const future_state&) = delete;

    // Sets done under the lock and wakes every sleeper while still holding it.
    // A call that runs again marks it done again.
    void mark_done() {
        const scoped_lock hold(lock);
        done = 1;
        condition.wake_all();
    }

    // A waiter enters lock, sleeps on condition while done is 0, and leaves.
    // done goes from 0 to 1 once and is written only under lock.
    critical_section lock;
    u8 done = 0;
    condition_variable condition;
};

// Makes a new completion state (not done) and stores it in future, which takes
// the first reference. future must be null on entry, and stays null when there
// is no memory for the state: the call then has no completion to mark.
inline void make_future(shared_ptr<future_state<void>>& future) {
    future = new (std::nothrow) future_state<void>();
}

}  // namespace qx
