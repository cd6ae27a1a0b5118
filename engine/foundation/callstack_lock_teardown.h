#pragma once
// The call-stack lock is constant-initialised where it is defined, so that a
// capture works even while statics are being built. Each module's statics
// file defines one of these at the lock's place, which registers the lock's
// deletion at unload in the module's order.
#include "foundation/callstack.h"

namespace qx {

struct callstack_lock_teardown {
    constexpr callstack_lock_teardown() = default;
    ~callstack_lock_teardown() { g_callstack_lock.destroy(); }
    callstack_lock_teardown(const callstack_lock_teardown&) = delete;
    callstack_lock_teardown& operator=(const callstack_lock_teardown&) = delete;
};

}  // namespace qx
