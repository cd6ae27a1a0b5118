// kinetra's plug-in object as the host uses it through the loaded module:
// made and freed with the record's functions, asked for every kind of
// physics object, which registers its type in the host's registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/module/support/kinetra_host.h"

namespace physics_test {
namespace {

using qx::core::Component;
using qx::core::IPhysicSystemPlugin;

std::vector<std::string> RegistryKeys(const qx::TypeRegistry& registry) {
    std::vector<std::string> keys;
    for (qx::u32 i = 0; i < registry.types.count; ++i)
        keys.push_back(registry.types[i].name.text());
    return keys;
}

TEST(KinetraFactory, EachOperationMakesAnUnreferencedComponentOfItsKind) {
    struct Case {
        Component* (*make)(IPhysicSystemPlugin&);
        const char* name;
    };
    const Case cases[] = {
        {[](IPhysicSystemPlugin& p) -> Component* { return p.MakeRigidBody(); }, "RigidBody"},
        {[](IPhysicSystemPlugin& p) -> Component* { return p.MakeBoxCollision(); }, "BoxCollision"},
        {[](IPhysicSystemPlugin& p) -> Component* { return p.MakeCapsuleCollision(); },
         "CapsuleCollision"},
        {[](IPhysicSystemPlugin& p) -> Component* { return p.MakeSphereCollision(); },
         "SphereCollision"},
        {[](IPhysicSystemPlugin& p) -> Component* { return p.MakeConvexCollision(); },
         "ConvexCollision"},
        {[](IPhysicSystemPlugin& p) -> Component* { return p.MakeMeshCollision(); },
         "MeshCollision"},
        {[](IPhysicSystemPlugin& p) -> Component* { return p.MakeSphericalJoint(); },
         "SphericalJoint"},
        {[](IPhysicSystemPlugin& p) -> Component* { return p.MakeD6Joint(); }, "D6Joint"},
    };
    LoadedKinetra kinetra;
    ASSERT_TRUE(kinetra.ok());
    qx::TypeRegistry& registry = kinetra.services.registry;
    for (const Case& c : cases) {
        Component* made = c.make(*kinetra.plugin);
        ASSERT_NE(made, nullptr) << c.name;
        EXPECT_EQ(made->reference_count.load(), 0u) << c.name;
        EXPECT_STREQ(made->GetTypeName().text(), c.name);
        const std::string key = std::string("qx::core::") + c.name;
        ASSERT_NE(registry.FindType(key.c_str()), nullptr) << key;
        EXPECT_EQ(made->type, registry.FindType(key.c_str())) << c.name;
        made->add_ref();
        made->release();  // freed by the module's own code
    }
    EXPECT_EQ(
        RegistryKeys(registry),
        (std::vector<std::string>{
            "qx::core::RigidBody", "qx::core::Collision", "qx::core::BoxCollision",
            "qx::core::CapsuleCollision", "qx::core::SphereCollision", "qx::core::ConvexCollision",
            "qx::core::MeshCollision", "qx::core::SphericalJoint", "qx::core::D6Joint"}))
        << "the plug-in registers in the host's registry, the collision base once";
}

TEST(KinetraFactory, PhysicSystemIsAnUnreferencedPhysicsInterface) {
    LoadedKinetra kinetra;
    ASSERT_TRUE(kinetra.ok());
    qx::core::IPhysicSystem* system = kinetra.plugin->MakePhysicSystem();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->reference_count.load(), 0u);
    // The system's name is not derived from its type: the registry knows it as
    // qx::core::IPhysicSystem.
    EXPECT_STREQ(system->GetName().text(), "Physic");
    EXPECT_EQ(system->type, kinetra.services.registry.FindType("qx::core::IPhysicSystem"));
    // If the type were not registered, two nulls could satisfy the comparison above, so null is
    // ruled out separately.
    EXPECT_NE(system->type, nullptr);
    system->add_ref();
    system->release();
}

TEST(KinetraFactory, RecordMakesIndependentPluginObjectsAndFreesThem) {
    LoadedKinetra kinetra;
    ASSERT_TRUE(kinetra.ok());
    void* second = kinetra.record.create();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, static_cast<void*>(kinetra.plugin));
    qx::core::SphereCollision* sphere =
        static_cast<IPhysicSystemPlugin*>(second)->MakeSphereCollision();
    ASSERT_NE(sphere, nullptr);
    EXPECT_STREQ(sphere->GetTypeName().text(), "SphereCollision");
    sphere->add_ref();
    sphere->release();
    kinetra.record.destroy(second);
    kinetra.record.destroy(nullptr);
}

}  // namespace
}  // namespace physics_test
