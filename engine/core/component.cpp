/*
 * Binds components to a scene system and answers registry lookups with null while there is no
 * registry.
 */
#include "core/component.h"

#include "core/scene_system.h"

namespace qx::core {

void Component::SetSystem(Component* component, SceneSystem* system) {
    component->system = system;
    // The queue is a member of the system, so this pointer is valid only while the system lives.
    component->commit_queue = system ? &system->commit_queue : nullptr;
}

u64 Component::HostQueryA() { return 0; }
u64 Component::HostQueryB() { return 0; }
bool Component::HostQueryFlag() { return true; }

Type* GetOrCreateRegistryType(const char* key) {
    return g_type_registry ? g_type_registry->GetOrCreateType(key) : nullptr;
}

Type* FindRegistryType(const char* key) {
    return g_type_registry ? g_type_registry->FindType(key) : nullptr;
}

}  // namespace qx::core
