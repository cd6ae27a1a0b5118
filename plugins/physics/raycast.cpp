// Ray casts into the physics world: the closest body whose collision layer is
// in the ray's mask, under the physics lock.
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>

#include "core/scene_node.h"
#include "foundation/platform/scoped_lock.h"
#include "plugins/physics/bullet_math.h"
#include "plugins/physics/physic_system.h"
#include "plugins/physics/value_checks.h"

namespace qx::bullet {

namespace {

// How far a ray reaches, in multiples of its direction, when the caller gives
// no positive maximum distance.
constexpr f32 default_ray_distance = 5000.0f;

}  // namespace

bool PhysicSystem::Raycast(const Vector3& origin, const Vector3& direction,
                           core::PhysicTrace& trace, u8 layer_mask, f32 max_distance) {
    // Bullet's closest-hit callback that also keeps the shape part and
    // triangle index reported with the closest hit.
    struct ClosestRayResultWithTriangleIndexCallback : btCollisionWorld::ClosestRayResultCallback {
        ClosestRayResultWithTriangleIndexCallback(const btVector3& from, const btVector3& to)
            : ClosestRayResultCallback(from, to) {}

        btScalar addSingleResult(btCollisionWorld::LocalRayResult& result,
                                 bool normal_in_world_space) override {
            if (result.m_localShapeInfo) {
                triangle_index = result.m_localShapeInfo->m_triangleIndex;
                shape_part = result.m_localShapeInfo->m_shapePart;
            } else {
                triangle_index = -1;
                shape_part = -1;
            }
            return ClosestRayResultCallback::addSingleResult(result, normal_in_world_space);
        }

        i32 triangle_index = -1;
        i32 shape_part = -1;
    };

    // The direction is used as it stands: the ray is d times its length.
    const f32 distance = max_distance > 0.0f ? max_distance : default_ray_distance;
    const btVector3 from = ToBtVector3(origin);
    const btVector3 to(origin.x + direction.x * distance, origin.y + direction.y * distance,
                       origin.z + direction.z * distance);
    // A ray of no length (a zero direction, or one too short to move the end
    // point), or one that leaves the finite numbers, hits nothing: Bullet
    // would normalise a null vector or push NaN through the broadphase.
    if (!IsFinite(from) || !IsFinite(to) || to == from) return false;

    ClosestRayResultWithTriangleIndexCallback callback(from, to);
    // Every group bit for the ray, so that only the layer mask and each
    // object's own mask decide.
    callback.m_collisionFilterGroup = 0xFFFF;
    callback.m_collisionFilterMask = static_cast<int>(layer_mask);
    callback.m_flags = 0;

    {
        const scoped_lock hold(lock);
        world->rayTest(from, to, callback);
    }

    if (!callback.hasHit()) return false;
    trace.position = ToVector3(callback.m_hitPointWorld);
    trace.normal = ToVector3(callback.m_hitNormalWorld);
    trace.node = static_cast<core::Node*>(callback.m_collisionObject->getUserPointer());
    return true;
}

}  // namespace qx::bullet
