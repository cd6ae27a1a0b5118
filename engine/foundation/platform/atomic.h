#pragma once
// Atomic operations on plain u32 words. Counters that live inside records
// shared with the host (task-set pending counts, the first worker's running
// state, reference counts) stay plain u32 fields for the sake of the layout,
// and every access to them goes through these functions.
#include "foundation/types.h"

namespace qx {

// An aligned 32-bit read with acquire ordering (a plain load on x86-64).
inline u32 atomic_load(const u32* counter) { return __atomic_load_n(counter, __ATOMIC_ACQUIRE); }

// Sequentially consistent; returns the value before the addition.
inline u32 atomic_add(u32* counter, u32 delta) {
    return __atomic_fetch_add(counter, delta, __ATOMIC_SEQ_CST);
}

// Sequentially consistent; returns the value before the subtraction.
inline u32 atomic_sub(u32* counter, u32 delta) {
    return __atomic_fetch_sub(counter, delta, __ATOMIC_SEQ_CST);
}

}  // namespace qx
