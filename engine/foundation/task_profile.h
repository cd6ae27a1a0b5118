#pragma once
// Profiler hooks around task execution. No profiler is attached: every name
// maps to section 0 and the begin/end marks do nothing.
#include "foundation/types.h"

namespace qx {

inline u64 profile_section_id(const char* /*name*/) { return 0; }
inline void profile_begin(u64 /*section_id*/) {}
inline void profile_end(u64 /*section_id*/) {}

}  // namespace qx
