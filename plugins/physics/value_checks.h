#pragma once
// What the host's values must be before they reach Bullet. Bullet takes poses,
// sizes and points as they come; a value that is not finite, once in the
// broadphase, breaks its tree of bounds for every body of the world, and a
// shape of an absurd size turns the bodies that touch it into NaN. Positions
// are left alone: Bullet copes with finite extremes of its own accord.
// Velocities, forces, torques, dampings, friction, restitution, gravity and
// joint limits that are not finite are refused as well: within a few steps
// Bullet's solver hands them on to every body in contact.
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include "foundation/string.h"

class btCollisionObject;
class btCollisionShape;

namespace qx::core {
class CoreGeometry;
class Node;
}  // namespace qx::core

namespace qx::bullet {

// The largest extent along any axis that a collision shape may have, in its
// body's frame: beyond any real scene, well below the size at which bodies
// touching the shape turn into NaN.
inline constexpr btScalar max_shape_extent = 1e6f;

bool IsFinite(const btVector3& vector);
bool IsFinite(const btTransform& transform);

// Whether the geometry's vertices are finite and lie within max_shape_extent
// of each other along each axis (the shapes built from them, before they are
// placed, fit the bound; a mesh's tree is quantised over those bounds).
bool VerticesFitShapeBounds(const core::CoreGeometry& geometry);

// Whether the shape, placed by `local`, has finite bounds no larger than
// max_shape_extent along each axis (a zero or negative size passes).
bool FitsShapeBounds(const btCollisionShape& shape, const btTransform& local);

// Whether the object's bounds at its world transform are finite: what the
// broadphase would be given for it.
bool HasFiniteBounds(const btCollisionObject& object);

// `message` with %1 replaced by the node's name and %2 by its uid (an empty
// name and 0 without a node).
string AboutNode(const char* message, const core::Node* node);

// Logs AboutNode(message, node) at level "warning".
void WarnAboutNode(const char* message, const core::Node* node);

// Whether a value the host gives the rigid body on `node` may reach Bullet:
// one that is not finite is refused, with a warning that the value called
// `what` ("Linear velocity") is ignored.
bool AcceptFinite(const btVector3& value, const char* what, const core::Node* node);
bool AcceptFinite(btScalar value, const char* what, const core::Node* node);

}  // namespace qx::bullet
