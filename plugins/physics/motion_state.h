#pragma once
// The motion state of every rigid body of the physics system. Bullet places
// a body at its centre of mass with its principal axes, while the node keeps
// the frame in which its collision shapes were placed; `offset` converts
// between the two:
//
//   body pose = node pose x inverse(offset)      node pose = body pose x offset
//
// with offset = inverse(P), P the body's principal transform in the node's
// frame. A pose written out through setWorldTransform comes back unchanged
// through getWorldTransform once the host has applied its pending list.
//
// Both Bullet callbacks run inside the update task (and getWorldTransform also
// when the commit builds a body); they read the node's component table and its
// transform system and append to the pending list without a lock, which the
// host leaves alone while physics tasks run.
#include <LinearMath/btMotionState.h>
#include <LinearMath/btTransform.h>

class btRigidBody;

namespace qx::core {
class Node;
}

namespace qx::bullet {

class PhysicSystemMotionState final : public btMotionState {
public:
    // An identity offset; node may be null (a body without a node).
    explicit PhysicSystemMotionState(core::Node* node);
    ~PhysicSystemMotionState() override = default;

    // The node's world pose x inverse(offset). Leaves world as it was when
    // there is no node or the node has no transform, and when that pose is
    // not finite: then refuses_pose is set (with a warning naming the node
    // when it was clear) until a finite pose is read.
    void getWorldTransform(btTransform& world) const override;
    // Queues world x offset on the transform system that owns the node's
    // transform. Nothing when there is no node, no transform, or the transform
    // belongs to no system.
    void setWorldTransform(const btTransform& world) override;

    // The node's world pose x inverse(offset), finite or not; false (pose
    // untouched) when there is no node or the node has no transform.
    bool ReadNodePose(btTransform& pose) const;

    // Replaces offset after a shape rebuild and re-places the body so that the
    // pose of its node stays where it was: W' = W x old offset x inverse(new
    // offset), given to the body's world and interpolation transforms (and its
    // world inertia) through setCenterOfMassTransform. Without it Bullet,
    // which reads a dynamic body's pose from its motion state only once, would
    // keep the old centre of mass and move the node by the difference.
    void Rebase(btRigidBody& body, const btTransform& new_offset);

    btTransform offset;  // identity until the first rebuild
    core::Node* node;    // no reference held; the host keeps it alive
    // The last pose read was not finite: the body keeps out of the world, or
    // a kinematic body in it keeps its last finite pose, until one is.
    mutable bool refuses_pose = false;
};

}  // namespace qx::bullet
