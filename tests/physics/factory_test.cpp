// The physics factory in process: the order of its operations in the virtual
// table the host calls through, and what it does when memory runs out.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>

#include "host/lib/host_type_registry.h"
#include "physics/support/failing_nothrow_new.h"
#include "plugins/physics/physics_plugin.h"

namespace physics_test {
namespace {

using qx::core::IPhysicSystemPlugin;

// The slot of a virtual member function in its class's table. Under the
// Itanium C++ ABI a pointer to a virtual member holds 1 plus the slot's byte
// offset in the table.
template <typename Member>
std::ptrdiff_t SlotOf(Member member) {
    struct Representation {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    };
    static_assert(sizeof(Member) == sizeof(Representation));
    const auto representation = std::bit_cast<Representation>(member);
    if ((representation.pointer & 1) == 0) return -1;  // not virtual
    return static_cast<std::ptrdiff_t>((representation.pointer - 1) / sizeof(void*));
}

TEST(PhysicsFactory, OperationsSitInTheSlotsTheHostCalls) {
    // No virtual destructor comes first: the nine operations take slots 0 to 8.
    const std::ptrdiff_t slots[] = {
        SlotOf(&IPhysicSystemPlugin::MakePhysicSystem),
        SlotOf(&IPhysicSystemPlugin::MakeRigidBody),
        SlotOf(&IPhysicSystemPlugin::MakeBoxCollision),
        SlotOf(&IPhysicSystemPlugin::MakeCapsuleCollision),
        SlotOf(&IPhysicSystemPlugin::MakeSphereCollision),
        SlotOf(&IPhysicSystemPlugin::MakeConvexCollision),
        SlotOf(&IPhysicSystemPlugin::MakeMeshCollision),
        SlotOf(&IPhysicSystemPlugin::MakeSphericalJoint),
        SlotOf(&IPhysicSystemPlugin::MakeD6Joint),
    };
    for (std::ptrdiff_t i = 0; i < 9; ++i) EXPECT_EQ(slots[i], i) << "operation " << i + 1;
    static_assert(sizeof(IPhysicSystemPlugin) == sizeof(void*), "a table pointer and nothing else");
    static_assert(sizeof(qx::BulletPhysicSystemPlugin) == sizeof(void*));
}

class PhysicsFactoryWithoutMemory : public ::testing::Test {
protected:
    PhysicsFactoryWithoutMemory() : previous_registry_(qx::g_type_registry) {
        qx::g_type_registry = &registry_;
    }
    ~PhysicsFactoryWithoutMemory() override {
        g_fail_nothrow = false;
        qx::g_type_registry = previous_registry_;
    }

    qx::host::HostTypeRegistry registry_;
    qx::BulletPhysicSystemPlugin plugin_;

private:
    qx::TypeRegistry* previous_registry_;
};

TEST_F(PhysicsFactoryWithoutMemory, EveryOperationAndCreateAnswerNullAndConstructNothing) {
    using Make = void* (*)(IPhysicSystemPlugin&);
    const Make operations[] = {
        [](IPhysicSystemPlugin& p) -> void* { return p.MakePhysicSystem(); },
        [](IPhysicSystemPlugin& p) -> void* { return p.MakeRigidBody(); },
        [](IPhysicSystemPlugin& p) -> void* { return p.MakeBoxCollision(); },
        [](IPhysicSystemPlugin& p) -> void* { return p.MakeCapsuleCollision(); },
        [](IPhysicSystemPlugin& p) -> void* { return p.MakeSphereCollision(); },
        [](IPhysicSystemPlugin& p) -> void* { return p.MakeConvexCollision(); },
        [](IPhysicSystemPlugin& p) -> void* { return p.MakeMeshCollision(); },
        [](IPhysicSystemPlugin& p) -> void* { return p.MakeSphericalJoint(); },
        [](IPhysicSystemPlugin& p) -> void* { return p.MakeD6Joint(); },
    };
    g_fail_nothrow = true;
    for (size_t i = 0; i < std::size(operations); ++i)
        EXPECT_EQ(operations[i](plugin_), nullptr) << "operation " << i + 1;
    EXPECT_EQ(qx::CreatePhysicSystemPlugin(), nullptr);
    g_fail_nothrow = false;
    EXPECT_EQ(registry_.types.count, 0u) << "a constructor ran: it would have registered its type";
}

}  // namespace
}  // namespace physics_test
