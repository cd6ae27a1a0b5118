// Bullet is a shared library of its own, so the allocation hooks that a
// physics system installs in it outlive any one system: unloading kinetra
// must hand Bullet back its default allocation before the module's code goes.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstddef>

#include "physics/module/support/kinetra_host.h"

namespace physics_test {
namespace {

TEST(KinetraUnload, BulletAllocatesWithItsOwnHeapAgainOnceTheModuleIsGone) {
    // Held open here, so that Bullet stays mapped after kinetra goes.
    void* linear_math = dlopen("libLinearMath.so.3.24", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(linear_math, nullptr) << dlerror();
    using Allocate = void* (*)(std::size_t, int);
    using Free = void (*)(void*);
    auto allocate = reinterpret_cast<Allocate>(dlsym(linear_math, "_Z22btAlignedAllocInternalmi"));
    auto release = reinterpret_cast<Free>(dlsym(linear_math, "_Z21btAlignedFreeInternalPv"));
    ASSERT_NE(allocate, nullptr);
    ASSERT_NE(release, nullptr);

    {
        LoadedKinetra kinetra;
        ASSERT_TRUE(kinetra.ok());
        qx::core::IPhysicSystem* system =
            kinetra.plugin->MakePhysicSystem();  // installs the module's hooks
        ASSERT_NE(system, nullptr);
        system->add_ref();
        system->release();
    }
    ASSERT_FALSE(IsModuleMapped(KinetraPath()));

    void* block = allocate(64, 16);  // would call into the unmapped module
    EXPECT_NE(block, nullptr);
    release(block);
    dlclose(linear_math);
}

}  // namespace
}  // namespace physics_test
