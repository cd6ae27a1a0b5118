#pragma once
// Walking the calling thread's stack.
#include "foundation/types.h"

namespace qx {

// Return addresses of a walk, innermost first; all zero before a walk.
struct address_list {
    static constexpr u32 capacity = 128;
    u32 count = 0;
    u64 addresses[capacity] = {};
};

// Collects up to limit (at most 128) return addresses of the calling thread
// into list, from count 0. The first one lies in walk_stack itself, the next
// in its caller, and so on outwards.
void walk_stack(address_list& list, u32 limit);

}  // namespace qx
