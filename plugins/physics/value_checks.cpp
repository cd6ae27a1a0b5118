/*
 * Tests vectors, transforms and bounding boxes for NaN and infinity, and words the warnings for
 * refused values. The overloads for transforms and boxes all come down to the three-component
 * vector test. The two size checks share one limit, applied to the difference between highest and
 * lowest corner, so distance from the origin does not count. Nothing here changes an object or
 * keeps state; callers act on the returned bool.
 */
#include "plugins/physics/value_checks.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>

#include <cmath>

#include "core/scene_node.h"
#include "foundation/log.h"

namespace qx::bullet {

namespace {

// Written so that an extent that overflowed to infinity fails as well.
bool ExtentFits(const btVector3& extent) {
    return extent.x() <= max_shape_extent && extent.y() <= max_shape_extent &&
           extent.z() <= max_shape_extent;
}

// The shape's bounds, placed by `placement`, into lowest and highest; whether
// both corners are finite.
bool PlacedBoundsAreFinite(const btCollisionShape& shape, const btTransform& placement,
                           btVector3& lowest, btVector3& highest) {
    shape.getAabb(placement, lowest, highest);
    return IsFinite(lowest) && IsFinite(highest);
}

}  // namespace

bool IsFinite(const btVector3& vector) {
    return std::isfinite(vector.x()) && std::isfinite(vector.y()) && std::isfinite(vector.z());
}

bool IsFinite(const btTransform& transform) {
    const btMatrix3x3& basis = transform.getBasis();
    return IsFinite(basis[0]) && IsFinite(basis[1]) && IsFinite(basis[2]) &&
           IsFinite(transform.getOrigin());
}

bool VerticesFitShapeBounds(const core::CoreGeometry& geometry) {
    // An empty geometry passes here; the shape cache's builders refuse it with their own error
    // line.
    if (geometry.vertices.count == 0) return true;
    const Vector3& first = geometry.vertices[0];
    btVector3 lowest(first.x, first.y, first.z);
    btVector3 highest = lowest;
    for (const Vector3& vertex : geometry.vertices) {
        const btVector3 point(vertex.x, vertex.y, vertex.z);
        // Tested before the merge, because minimum and maximum comparisons can drop a NaN and
        // leave the box looking finite.
        if (!IsFinite(point)) return false;
        lowest.setMin(point);
        highest.setMax(point);
    }
    // Corners at -600000 and 600000 on one axis are finite, yet their extent of 1200000 fails.
    return ExtentFits(highest - lowest);
}

bool FitsShapeBounds(const btCollisionShape& shape, const btTransform& local) {
    btVector3 lowest;
    btVector3 highest;
    return PlacedBoundsAreFinite(shape, local, lowest, highest) && ExtentFits(highest - lowest);
}

bool HasFiniteBounds(const btCollisionObject& object) {
    const btCollisionShape* shape = object.getCollisionShape();
    // Without a shape there is no box to compute, so the transform alone decides.
    if (!shape) return IsFinite(object.getWorldTransform());
    btVector3 lowest;
    btVector3 highest;
    return PlacedBoundsAreFinite(*shape, object.getWorldTransform(), lowest, highest);
}

string AboutNode(const char* message, const core::Node* node) {
    string text(message);
    text.arg(node ? node->name : string()).arg(node ? node->uid : 0u);
    return text;
}

void WarnAboutNode(const char* message, const core::Node* node) {
    const string text = AboutNode(message, node);
    warn(text.text() ? text.text() : "", nullptr);
}

bool AcceptFinite(const btVector3& value, const char* what, const core::Node* node) {
    if (IsFinite(value)) return true;
    string message("Bullet: ");
    message += string(what);
    // The %1 and %2 stay in the text until AboutNode fills them, so `what` must not contain such
    // markers itself.
    message +=
        string(" given to the rigid body on node '%1' (uid: %2) is not finite; it is ignored");
    WarnAboutNode(message.text(), node);
    return false;
}

bool AcceptFinite(btScalar value, const char* what, const core::Node* node) {
    // The zeros are finite, so the scalar alone decides.
    return AcceptFinite(btVector3(value, 0, 0), what, node);
}

}  // namespace qx::bullet
