/*
 * Wraps a pthread condition variable so that a wait gives up and retakes critical_section's owner
 * and depth along with its mutex.
 */
#include "foundation/platform/condition_variable.h"

#include "foundation/assert.h"
#include "foundation/platform/thread.h"

namespace qx {

condition_variable& condition_variable::init() {
    pthread_cond_init(&cond, nullptr);
    return *this;
}

void condition_variable::wake_one() { pthread_cond_signal(&cond); }

void condition_variable::wake_all() { pthread_cond_broadcast(&cond); }

void condition_variable::sleep(critical_section& lock) {
    const u32 me = current_thread_id();
    // The owner test comes first because depth may be read only by the holder.
    if (lock.owner.load(std::memory_order_relaxed) != me || lock.depth != 1) {
        assert_failed(__FILE__, __LINE__, "qx::condition_variable::sleep",
                      "lock.owner == current_thread_id() && lock.depth == 1",
                      "a condition variable needs its lock held exactly once");
        return;
    }
    // Cleared while the mutex is still held, since the next thread to enter writes both fields.
    lock.depth = 0;
    lock.owner.store(0, std::memory_order_relaxed);
    pthread_cond_wait(&cond, &lock.mutex);
    // The mutex is held again; with depth left at 0, leave() would wrap it and never unlock.
    lock.owner.store(me, std::memory_order_relaxed);
    lock.depth = 1;
}

}  // namespace qx
