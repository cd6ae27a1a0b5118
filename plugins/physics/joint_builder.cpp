#include "plugins/physics/joint_builder.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofConstraint.h>
#include <BulletDynamics/ConstraintSolver/btPoint2PointConstraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cmath>

#include "core/rigid_body.h"
#include "core/transform.h"
#include "plugins/physics/bullet_math.h"
#include "plugins/physics/bullet_new.h"
#include "plugins/physics/physic_system_handles.h"
#include "plugins/physics/value_checks.h"

namespace qx::bullet {

namespace {

enum class JointKind { none, spherical, d6 };

JointKind KindOf(const core::Joint& joint) {
    const string& name = joint.GetTypeName();
    if (name == "D6Joint") return JointKind::d6;
    if (name == "SphericalJoint") return JointKind::spherical;
    return JointKind::none;
}

// The handle of a node's first rigid body, once the commit has made one.
const RigidBodyHandle* BodyHandleOf(const core::Node* node) {
    const core::RigidBody* component = node ? node->GetComponent<core::RigidBody>() : nullptr;
    return component ? component->handle : nullptr;
}

// The Bullet body of a node: that of its first rigid body, once the commit has
// made one.
btRigidBody* BulletBodyOf(const core::Node* node) {
    const RigidBodyHandle* handle = BodyHandleOf(node);
    return handle ? handle->body.get() : nullptr;
}

// A limit that is not finite would reach the solver (an angle wraps to NaN):
// its axis keeps the constructor's default, with one warning per joint.
void ApplyD6Limits(btGeneric6DofConstraint& constraint, const core::D6Joint& joint) {
    bool refused = false;
    for (int axis = 0; axis < 6; ++axis) {
        if (!(joint.limit_flags & (1u << axis))) continue;
        const core::D6Joint::Limit& limit = joint.limits[axis];
        if (!std::isfinite(limit.min) || !std::isfinite(limit.max)) {
            refused = true;
            continue;
        }
        constraint.setLimit(axis, limit.min, limit.max);
    }
    if (refused) {
        WarnAboutNode(
            "Bullet: Limits of the joint on node '%1' (uid: %2) that are not finite are ignored; "
            "their axes keep their defaults",
            joint.node);
    }
}

btTransform PivotFrame(const Vector3& pivot) {
    return btTransform(btMatrix3x3::getIdentity(), ToBtVector3(pivot));
}

// Moves the body of body_node, keeping its node's rotation, so that its pivot
// (placed by that node's world matrix) lands where anchor_node's world matrix
// puts anchor_pivot. Only Bullet's transform of the body changes; the motion
// state and the node are not told. Nothing when either node has no transform.
void MoveBodyPivotOntoAnchor(btRigidBody& body, const core::Node& body_node,
                             const Vector3& body_pivot, const core::Node& anchor_node,
                             const Vector3& anchor_pivot) {
    const core::Transform* body_transform = body_node.GetTransform();
    const core::Transform* anchor_transform = anchor_node.GetTransform();
    if (!body_transform || !anchor_transform) return;
    btTransform placed = ToTransform(body_transform->GetWorld());
    const btVector3 anchor = ToTransform(anchor_transform->GetWorld()) * ToBtVector3(anchor_pivot);
    // The difference is a world-space offset: it moves the origin and leaves
    // the rotation as it is.
    placed.setOrigin(placed.getOrigin() + (anchor - placed * ToBtVector3(body_pivot)));
    body.setWorldTransform(placed);
}

btTypedConstraint* LinkTwoBodies(JointKind kind, btRigidBody& a, btRigidBody& b,
                                 const core::Joint& joint) {
    if (kind == JointKind::d6) {
        return NewBulletObject<btGeneric6DofConstraint>(a, b, PivotFrame(joint.pivot_a),
                                                        PivotFrame(joint.pivot_b), true);
    }
    return NewBulletObject<btPoint2PointConstraint>(a, b, ToBtVector3(joint.pivot_a),
                                                    ToBtVector3(joint.pivot_b));
}

// The one-body forms fix the other end to the world where the body's pivot is
// at this moment.
btTypedConstraint* TieToWorld(JointKind kind, btRigidBody& body, const Vector3& pivot) {
    if (kind == JointKind::d6)
        return NewBulletObject<btGeneric6DofConstraint>(body, PivotFrame(pivot), true);
    return NewBulletObject<btPoint2PointConstraint>(body, ToBtVector3(pivot));
}

bool HasFinitePose(const core::Node* node) {
    const core::Transform* transform = node ? node->GetTransform() : nullptr;
    return !transform || IsFinite(ToTransform(transform->GetWorld()));
}

}  // namespace

bool JointEndsAreFinite(const core::Joint& joint) {
    const core::Node* own = joint.node;
    const core::Node* other = joint.connected.get();
    const bool finite_pivots =
        IsFinite(ToBtVector3(joint.pivot_a)) && IsFinite(ToBtVector3(joint.pivot_b));
    if (!finite_pivots) return false;
    const RigidBodyHandle* own_body = BodyHandleOf(own);
    const RigidBodyHandle* other_body = BodyHandleOf(other);
    if ((own_body && own_body->held_out) || (other_body && other_body->held_out)) return false;
    if (own_body && own_body->body && other_body && other_body->body) return true;
    return HasFinitePose(own) && HasFinitePose(other);
}

btTypedConstraint* BuildJointConstraint(const core::Joint& joint) {
    const core::Node* own = joint.node;
    const core::Node* other = joint.connected.get();
    // A node tied to itself would give Bullet a constraint between a body and
    // itself.
    if (!own || !other || own == other) return nullptr;
    const JointKind kind = KindOf(joint);
    if (kind == JointKind::none) return nullptr;

    btRigidBody* a = BulletBodyOf(own);
    btRigidBody* b = BulletBodyOf(other);
    btTypedConstraint* constraint = nullptr;
    if (a && b) {
        constraint = LinkTwoBodies(kind, *a, *b, joint);
    } else if (a) {
        MoveBodyPivotOntoAnchor(*a, *own, joint.pivot_a, *other, joint.pivot_b);
        constraint = TieToWorld(kind, *a, joint.pivot_a);
    } else if (b) {
        MoveBodyPivotOntoAnchor(*b, *other, joint.pivot_b, *own, joint.pivot_a);
        constraint = TieToWorld(kind, *b, joint.pivot_b);
    }
    if (constraint && kind == JointKind::d6) {
        ApplyD6Limits(*static_cast<btGeneric6DofConstraint*>(constraint),
                      static_cast<const core::D6Joint&>(joint));
    }
    return constraint;
}

}  // namespace qx::bullet
