#pragma once
// The reference host's "TypeRegistry" service: the shared registry layout,
// plus ownership of the records that plug-in code adds to it.
#include "foundation/type_registry.h"

namespace qx::host {

class HostTypeRegistry final : public TypeRegistry {
public:
    HostTypeRegistry() = default;
    // Destroys every registered record; records outlive the plug-ins that
    // made them, so this runs after every module is unloaded.
    ~HostTypeRegistry();
    HostTypeRegistry(const HostTypeRegistry&) = delete;
    HostTypeRegistry& operator=(const HostTypeRegistry&) = delete;
};

}  // namespace qx::host
