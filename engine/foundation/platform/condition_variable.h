#pragma once
// A condition variable used with a qx::critical_section.
#include "foundation/platform/critical_section.h"

#include <pthread.h>

namespace qx {

// Waits have no time-out. Callers test their condition again after every
// wake-up: wake-ups may be spurious or shared. The variable owns no resource,
// so there is nothing to destroy.
struct condition_variable {
    condition_variable& init();  // returns *this
    void wake_one();
    void wake_all();
    // Releases lock, sleeps until woken and holds lock again on return. The
    // caller must hold lock exactly once; otherwise the wait could never be
    // woken (an outer entry would keep the lock), so the violation is
    // reported as a failed assertion and the call returns without sleeping.
    void sleep(critical_section& lock);

    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
};

}  // namespace qx
