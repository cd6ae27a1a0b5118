/*
 * Destroys each registered type record, then clears the list pointing to them.
 */
#include "host/lib/host_type_registry.h"

namespace qx::host {

HostTypeRegistry::~HostTypeRegistry() {
    for (u32 i = 0; i < types.count; ++i) Type::Destroy(types[i].type);
    types.clear(true);
}

}  // namespace qx::host
