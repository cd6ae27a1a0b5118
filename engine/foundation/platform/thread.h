#pragma once
// The calling thread's identifier.
#include "foundation/types.h"

namespace qx {

// The kernel's id of the calling thread (never 0). The host's worker records
// store exactly this value, so a task pinned to the posting worker can be
// recognised and run at once.
u32 current_thread_id();

}  // namespace qx
