#pragma once
// Fixed by the host's engine library: which statics a module builds, their types and their order.
//
// The statics of the audio plug-in's module, built at load in the order of
// chimewell_static_order.h and destroyed in reverse at unload. Only
// the call-stack lock (defined with the call-stack code) is used.
#include <memory>

#include "foundation/shared_object.h"
#include "foundation/string.h"

namespace qx::chimewell_statics {

extern string empty_text;  // 1
// 2: g_callstack_lock (foundation/callstack.h), whose deletion at unload is
// registered here.
extern std::unique_ptr<shared_object> exit_object;  // 3: never set

}  // namespace qx::chimewell_statics
