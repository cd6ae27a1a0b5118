/*
 * Gives the five collision shapes their two identities: a registry entry under the full class
 * name, set in the constructor, and a short name without the namespace, returned by GetTypeName.
 * IsCollision matches the short name alone, so it still works when type is null. IPhysicSystem
 * relies on its answer before casting a component to Collision.
 */
#include "core/collision.h"

namespace qx::core {

Collision::Collision() { type = GetOrCreateRegistryType("qx::core::Collision"); }

BoxCollision::BoxCollision() { type = GetOrCreateRegistryType("qx::core::BoxCollision"); }
SphereCollision::SphereCollision() { type = GetOrCreateRegistryType("qx::core::SphereCollision"); }
CapsuleCollision::CapsuleCollision() {
    type = GetOrCreateRegistryType("qx::core::CapsuleCollision");
}
ConvexCollision::ConvexCollision() { type = GetOrCreateRegistryType("qx::core::ConvexCollision"); }
MeshCollision::MeshCollision() { type = GetOrCreateRegistryType("qx::core::MeshCollision"); }

ConvexCollision::~ConvexCollision() = default;
MeshCollision::~MeshCollision() = default;

const string& BoxCollision::GetTypeName() const {
    static const string name("BoxCollision");
    return name;
}

const string& SphereCollision::GetTypeName() const {
    static const string name("SphereCollision");
    return name;
}

const string& CapsuleCollision::GetTypeName() const {
    static const string name("CapsuleCollision");
    return name;
}

const string& ConvexCollision::GetTypeName() const {
    static const string name("ConvexCollision");
    return name;
}

const string& MeshCollision::GetTypeName() const {
    static const string name("MeshCollision");
    return name;
}

bool IsCollision(const Component* component) {
    // Each entry must equal the string its shape's GetTypeName returns: a shape missing here would
    // be left unbound by IPhysicSystem::AddComponent. The closing null ends the loop.
    static const char* const names[] = {"BoxCollision",    "SphereCollision", "CapsuleCollision",
                                        "ConvexCollision", "MeshCollision",   nullptr};
    if (!component) return false;
    for (const char* const* name = names; *name; ++name) {
        if (component->GetTypeName() == *name) return true;
    }
    return false;
}

}  // namespace qx::core
