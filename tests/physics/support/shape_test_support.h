#pragma once
// Helpers for the shape, compound and filter tests (header only): the logged
// line of a shape builder that failed, host geometries built from plain
// lists, an engine heap that refuses exactly one allocation, a Bullet heap
// that counts and refuses blocks, and a bare Bullet world with the system's
// overlap filter.
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/scene_node.h"
#include "cstl/heap_allocator"
#include "foundation/math/vector.h"
#include "foundation/shared_object.h"
#include "physics/support/captured_log.h"
#include "plugins/physics/collision_filter.h"

static_assert(sizeof(btScalar) == 4, "the system is built on single-precision Bullet");

namespace qx::shape_test {

inline std::string text_of(const qx::string& s) { return s.text() ? s.text() : ""; }

// The error line of a shape builder that made no shape.
inline physics_test::CapturedLog::Line no_geometry_line(const std::string& geometry_name) {
    return {"error", "No geometry data in '" + geometry_name + "' to build collision shape"};
}

struct test_polygon {
    qx::u8 material = 0;
    std::vector<qx::u32> corners;
};

// A host geometry with its own storage for the polygons' corner lists. The
// geometry is held by reference, as collisions hold it.
class geometry_fixture {
public:
    geometry_fixture(const char* name, const std::vector<qx::Vector3>& vertices,
                     const std::vector<test_polygon>& polygons = {},
                     const std::vector<const char*>& materials = {})
        : geometry(new qx::core::CoreGeometry) {
        geometry->name = name;
        geometry->vertices.resize(static_cast<qx::u32>(vertices.size()));
        for (std::size_t i = 0; i < vertices.size(); ++i)
            geometry->vertices[static_cast<qx::u32>(i)] = vertices[i];
        geometry->polygons.resize(static_cast<qx::u32>(polygons.size()));
        for (std::size_t i = 0; i < polygons.size(); ++i) {
            corners.push_back(std::make_unique<std::vector<qx::u32>>(polygons[i].corners));
            auto& polygon = geometry->polygons[static_cast<qx::u32>(i)];
            polygon.vertex_count = static_cast<qx::u8>(polygons[i].corners.size());
            polygon.material = polygons[i].material;
            polygon.binding = corners.back()->data();
        }
        geometry->material_names.resize(static_cast<qx::u32>(materials.size()));
        for (std::size_t i = 0; i < materials.size(); ++i)
            geometry->material_names[static_cast<qx::u32>(i)] = materials[i];
    }

    qx::core::CoreGeometry* get() const { return geometry.get(); }

    qx::shared_ptr<qx::core::CoreGeometry> geometry;

private:
    std::vector<std::unique_ptr<std::vector<qx::u32>>> corners;
};

// The eight corners of the unit cube centred on the origin.
inline std::vector<qx::Vector3> unit_cube_corners() {
    std::vector<qx::Vector3> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back({i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
    return corners;
}

// Refuses exactly the n-th engine-heap allocation (0-based) made while it
// lives and counts them all, so that every allocation of an operation can be
// made to fail in turn while everything after it still works.
class refuse_one_allocation {
public:
    explicit refuse_one_allocation(int n)
        : previous(qx::testing::set_allocation_failure_hook(&refuse)) {
        state() = {n, 0, false};
    }
    ~refuse_one_allocation() { qx::testing::set_allocation_failure_hook(previous); }
    refuse_one_allocation(const refuse_one_allocation&) = delete;
    refuse_one_allocation& operator=(const refuse_one_allocation&) = delete;

    bool refused() const { return state().refused; }

private:
    struct counts {
        int target;
        int attempts;
        bool refused;
    };
    static counts& state() {
        static counts instance;
        return instance;
    }
    static bool refuse(std::size_t) {
        counts& s = state();
        const bool now = s.attempts++ == s.target;
        s.refused = s.refused || now;
        return now;
    }
    qx::testing::allocation_failure_hook previous;
};

// Bullet's aligned allocation while it lives: counts the blocks in use and can
// refuse every block of one size (Bullet asks for exactly sizeof(T) for a
// `new T`). Bullet's own wrapper over a plain allocator cannot report a
// failure (it fills the block first), an aligned allocator can. Every Bullet
// object of a test must be made and freed while it lives: declare it first.
class bullet_aligned_heap {
public:
    bullet_aligned_heap() {
        state() = {};
        btAlignedAllocSetCustomAligned(&allocate, &release);
    }
    ~bullet_aligned_heap() { btAlignedAllocSetCustomAligned(nullptr, nullptr); }
    bullet_aligned_heap(const bullet_aligned_heap&) = delete;
    bullet_aligned_heap& operator=(const bullet_aligned_heap&) = delete;

    void refuse_blocks_of(std::size_t size) { state().refused_size = size; }
    void refuse_nothing() { state().refused_size = 0; }
    int blocks_in_use() const { return state().in_use; }

private:
    struct counts {
        std::size_t refused_size = 0;
        int in_use = 0;
    };
    static counts& state() {
        static counts instance;
        return instance;
    }
    static void* allocate(std::size_t size, int alignment) {
        if (size == state().refused_size) return nullptr;
        const std::size_t a = static_cast<std::size_t>(alignment);
        void* block = std::aligned_alloc(a, (size + a - 1) / a * a);
        if (block) ++state().in_use;
        return block;
    }
    static void release(void* block) {
        if (block) --state().in_use;
        std::free(block);
    }
};

// A Bullet world assembled as the physics system assembles its own, with the
// system's overlap filter on the broadphase's pair cache and no gravity.
struct bullet_world {
    bullet_world()
        : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration) {
        broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
        world.setGravity(btVector3(0, 0, 0));
    }
    ~bullet_world() {
        for (int i = world.getNumCollisionObjects() - 1; i >= 0; --i)
            world.removeCollisionObject(world.getCollisionObjectArray()[i]);
    }
    bullet_world(const bullet_world&) = delete;
    bullet_world& operator=(const bullet_world&) = delete;

    int overlapping_pairs() {
        return broadphase.getOverlappingPairCache()->getNumOverlappingPairs();
    }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    qx::bullet::CustomFilterCallback filter;
};

}  // namespace qx::shape_test
