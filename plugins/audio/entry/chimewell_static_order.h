#pragma once
// Fixed by the host's engine library: which statics a module builds, their types and their order.
//
// The places of the audio plug-in's module statics (see
// foundation/module_static_order.h).
#include "foundation/module_static_order.h"

namespace qx::chimewell_static {

enum : int {
    empty_text = 1,
    callstack_lock = 2,
    exit_object = 3,
};

}  // namespace qx::chimewell_static
