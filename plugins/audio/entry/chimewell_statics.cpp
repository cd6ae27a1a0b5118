// The audio plug-in's module statics, in their order of construction (see
// foundation/module_static_order.h for why each carries its place).
#include "plugins/audio/entry/chimewell_statics.h"

#include "foundation/callstack_lock_teardown.h"
#include "plugins/audio/entry/chimewell_static_order.h"

namespace qx::chimewell_statics {

string empty_text QX_MODULE_STATIC(chimewell_static::empty_text);
static callstack_lock_teardown callstack_lock_at_unload
    QX_MODULE_STATIC(chimewell_static::callstack_lock);
std::unique_ptr<shared_object> exit_object QX_MODULE_STATIC(chimewell_static::exit_object);

}  // namespace qx::chimewell_statics
