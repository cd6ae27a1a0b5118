#pragma once
// Collision layers and the broadphase overlap filter.
//
// There are eight layers. A body on layer L has the broadphase filter group
// 1 << L and the filter mask layer_masks[L]; the layer is stored nowhere else
// and is read back from the group. Groups and masks are 16-bit values held in
// Bullet's int fields.
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>

#include "foundation/types.h"

class btCollisionObject;
class btCollisionWorld;

namespace qx::bullet {

inline constexpr u8 collision_layer_count = 8;

// A layer number as the system applies it: a layer above 7 counts as layer 0,
// so that neither the mask table nor the group's shift is overrun.
constexpr u8 CheckedCollisionLayer(u8 layer) { return layer < collision_layer_count ? layer : 0; }

// The layer of a broadphase group: the lowest set bit among bits 0 to 7, or 0
// when none of them is set.
u8 CollisionLayerOfGroup(int group);

// The broadphase group and mask of a layer, zero-extended 16-bit values.
struct CollisionFilter {
    int group = 0;
    int mask = 0;
};
CollisionFilter CollisionFilterOfLayer(u8 layer, const u8 (&layer_masks)[collision_layer_count]);

// Gives the object's broadphase proxy the group and mask of the layer, then
// has the world rebuild the proxy: Bullet consults the filter only when a pair
// is made, so without it pairs that the new filter forbids would stay and
// newly allowed ones would not be found. False, and nothing changes, when the
// object has no proxy (it is not in the world).
bool ApplyCollisionLayer(btCollisionWorld& world, btCollisionObject& object, u8 layer,
                         const u8 (&layer_masks)[collision_layer_count]);

// The overlap filter installed in the world's pair cache: a pair is accepted
// when each object's group is in the other's mask, unless both objects are
// static or kinematic.
class CustomFilterCallback final : public btOverlapFilterCallback {
public:
    ~CustomFilterCallback() override = default;
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0,
                                 btBroadphaseProxy* proxy1) const override;
};

}  // namespace qx::bullet
