#include "foundation/platform/critical_section.h"

#include "foundation/platform/thread.h"

namespace qx {

critical_section& critical_section::init() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Not recursive: re-entry is counted here, which lets a condition-variable
    // wait check that the lock is held exactly once.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    owner.store(0, std::memory_order_relaxed);
    depth = 0;
    return *this;
}

void critical_section::destroy() { pthread_mutex_destroy(&mutex); }

void critical_section::enter() {
    const u32 me = current_thread_id();
    // Only this thread ever stores its own id here, so a relaxed read cannot
    // mistake another holder for us.
    if (owner.load(std::memory_order_relaxed) == me) {
        ++depth;
        return;
    }
    bool locked = false;
    for (u32 spin = 0; spin < spin_count && !locked; ++spin) {
        locked = pthread_mutex_trylock(&mutex) == 0;
        if (!locked) __builtin_ia32_pause();
    }
    if (!locked) pthread_mutex_lock(&mutex);
    owner.store(me, std::memory_order_relaxed);
    depth = 1;
}

void critical_section::leave() {
    if (--depth != 0) return;
    owner.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&mutex);
}

}  // namespace qx
