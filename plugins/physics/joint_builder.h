#pragma once
// Turns a joint component into the Bullet constraint that ties its bodies:
// a spherical joint becomes a point-to-point constraint, a D6 joint a
// six-degree-of-freedom constraint with the limits its flags select.
//
// Body A belongs to the joint's own node, body B to the connected node. With
// both, the constraint links them at pivot_a (in A's frame) and pivot_b (in
// B's frame). With only one, that body is first moved, keeping its rotation,
// so that its pivot lies on the point where the bodiless node puts its own
// pivot (that node's world matrix applied to it); the constraint then holds
// the body's pivot at that point of the world. Pivots are taken in the Bullet
// body's own frame, with no centre-of-mass correction, and frames carry no
// rotation.
//
// Runs inside the commit task; reads the nodes' component tables and world
// matrices, which the host leaves alone meanwhile.
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>

#include "core/joint.h"

namespace qx::bullet {

// A new constraint for the joint, not yet in any world, or null when the joint
// has no node or no connected node, ties its node to itself, is of neither
// kind, neither node has a body, or memory runs out. A one-body joint moves
// its body (Bullet's world transform only) before the constraint is made, when
// both nodes have a transform. A D6 joint limits every axis whose bit is in
// its limit_flags (bit i for axis i: linear X, Y, Z, angular X, Y, Z) as
// Bullet's setLimit does: linear values as given, angles each wrapped into
// [-pi, pi] on their own; the other axes, and an axis whose limits are not
// both finite (with a warning naming the joint's node), keep the
// constructor's defaults, linear locked and angular free. The constraint's
// user pointer is left alone.
btTypedConstraint* BuildJointConstraint(const core::Joint& joint);

// Whether the joint may be tied now: its pivots are finite, neither end's body
// is kept out of the world (its pose or bounds not finite), and, for the
// one-body form, both nodes' world matrices, by which the body is placed,
// are finite.
bool JointEndsAreFinite(const core::Joint& joint);

}  // namespace qx::bullet
