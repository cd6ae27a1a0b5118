#pragma once
// Shared by the string tests: the cache a host-made string may carry, which
// none of the engine's own string operations ever sets.
#include "foundation/string.h"
#include "foundation/types.h"

namespace string_testing {

// Flags that claim a cached length of n bytes.
constexpr qx::u32 cached_length(qx::u32 n) {
    return (n << qx::string::length_shift) | qx::string::length_valid_flag;
}

inline void give_host_cache(qx::string& s, qx::u32 hash, qx::u32 flags) {
    s.cached_hash = hash;
    s.flags = flags;
}

}  // namespace string_testing
