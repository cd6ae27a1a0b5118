#pragma once
// Compound shape building: a rigid body collides through one Bullet compound
// made from the collisions of its node. A rebuild makes that compound anew:
// box, sphere and capsule shapes of its own, hull and mesh shapes from the
// shape cache, each child at its collision's placement; the body's mass,
// centre of mass, principal axes and inertia from the collisions' masses;
// the children moved into the principal frame, the motion state's offset
// replaced (keeping the node where it is), and the body put back into the
// world with the collision group and mask it had.
//
// PhysicSystem::RebuildRigidBodyShape(body) is RebuildCompound on the
// system's shape cache and world (defined with it in compound_builder.cpp).
// Only the commit task calls it, without a lock: the world must not step,
// cast rays or draw meanwhile, and the node's component table must not change.
class btDiscreteDynamicsWorld;

namespace qx::core {
class RigidBody;
}

namespace qx::bullet {

class ShapeCache;

// Rebuilds the body's compound (see above). Nothing changes when the body has
// no node, no handle, or no memory for the new compound or the working lists.
//
// - A collision without a handle, whose primitive shape cannot be allocated,
//   or for which the cache makes no entry is left out; a convex or mesh
//   collision whose geometry reference is empty keeps the shape it had.
// - A mass below 0 counts as 0. With a total mass of 0 there is no principal
//   frame (identity offset) and Bullet marks the body static; a static body
//   that gains mass is woken, since the world had put it to sleep as static.
// - A body whose handle marks it kinematic or static (massless_type) gets
//   mass 0 in Bullet and keeps its type flags; the handle keeps the
//   collisions' total mass and inertia for every body.
// - Each collision handle that gives the compound a child records the body;
//   one left out forgets it.
void RebuildCompound(core::RigidBody* body, ShapeCache& shape_cache,
                     btDiscreteDynamicsWorld& world);

}  // namespace qx::bullet
