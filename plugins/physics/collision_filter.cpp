/*
 * Turns layer numbers into broadphase filters and decides which pairs Bullet may form.
 * ApplyCollisionLayer writes a layer's group and mask into an object's proxy; the callback later
 * reads those fields from both proxies of a candidate pair.
 */
#include "plugins/physics/collision_filter.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>

namespace qx::bullet {

namespace {

// Higher bits are ignored, so a mask of -1 counts as 0xFFFF.
constexpr int low_16_bits = 0xFFFF;

bool IsStaticOrKinematic(const btBroadphaseProxy* proxy) {
    const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    return (object->getCollisionFlags() &
            (btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT)) != 0;
}

}  // namespace

u8 CollisionLayerOfGroup(int group) {
    for (u8 layer = 0; layer < collision_layer_count; ++layer) {
        // Group 0x0C gives layer 2; group 0x100 gives 0.
        if (group & (1 << layer)) return layer;
    }
    return 0;
}

CollisionFilter CollisionFilterOfLayer(u8 layer, const u8 (&layer_masks)[collision_layer_count]) {
    const u8 checked = CheckedCollisionLayer(layer);
    return {1 << checked, layer_masks[checked]};
}

bool ApplyCollisionLayer(btCollisionWorld& world, btCollisionObject& object, u8 layer,
                         const u8 (&layer_masks)[collision_layer_count]) {
    btBroadphaseProxy* proxy = object.getBroadphaseHandle();
    if (!proxy) return false;
    const CollisionFilter filter = CollisionFilterOfLayer(layer, layer_masks);
    proxy->m_collisionFilterGroup = filter.group;
    proxy->m_collisionFilterMask = filter.mask;
    // Must follow both writes: Bullet copies group and mask from the old proxy into a new one, so
    // the local pointer is stale afterwards.
    world.refreshBroadphaseProxy(&object);
    return true;
}

bool CustomFilterCallback::needBroadphaseCollision(btBroadphaseProxy* proxy0,
                                                   btBroadphaseProxy* proxy1) const {
    // Both directions must agree: group 1 against mask 2 is refused here, even if the reverse test
    // would pass.
    if ((proxy0->m_collisionFilterGroup & proxy1->m_collisionFilterMask & low_16_bits) == 0)
        return false;
    if ((proxy0->m_collisionFilterMask & proxy1->m_collisionFilterGroup & low_16_bits) == 0)
        return false;
    if (IsStaticOrKinematic(proxy0) && IsStaticOrKinematic(proxy1)) return false;
    return true;
}

}  // namespace qx::bullet
