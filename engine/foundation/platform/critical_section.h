#pragma once
// The re-entrant lock every part of the engine uses.
#include "foundation/types.h"

#include <pthread.h>

#include <atomic>

namespace qx {

// A mutual-exclusion lock that its owner may enter again; other threads get it
// once the owner has left as often as it entered. A contending thread spins
// (spin_count tries) before it blocks.
//
// A default-constructed instance is already usable (it is constant-initialised,
// so a module global works before any constructor runs); init() and destroy()
// bracket the life of a lock that lives in memory the owner sets up itself,
// such as the host's shared records.
struct critical_section {
    static constexpr u32 spin_count = 4000;

    critical_section& init();  // returns *this
    void destroy();
    void enter();
    void leave();

    pthread_mutex_t mutex = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
    std::atomic<u32> owner{0};  // thread id of the holder, 0 while free
    u32 depth = 0;              // how often the holder has entered; only the holder touches it
};

}  // namespace qx
