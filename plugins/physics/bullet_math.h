#pragma once
// Conversions between the engine's math types and Bullet's. Values are copied
// as they stand, without any correction: a scale held in a Matrix4 passes into
// the basis of the btTransform as well.
//
// A Matrix4 is three rows of four floats (the 3x3 block, then the translation
// in the fourth column); a btTransform is a basis of three rows and an origin,
// each of four floats whose fourth component is 0 here.
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"

namespace qx::bullet {

// Row i of the result: basis row i, then origin component i.
inline Matrix4 ToMatrix4(const btTransform& transform);
// Basis row i: row i's first three columns; origin: the fourth column.
inline btTransform ToTransform(const Matrix4& matrix);
inline Vector3 ToVector3(const btVector3& vector);
inline btVector3 ToBtVector3(const Vector3& vector);

// ---------------------------------------------------------------------------

inline Matrix4 ToMatrix4(const btTransform& transform) {
    const btMatrix3x3& basis = transform.getBasis();
    const btVector3& origin = transform.getOrigin();
    Matrix4 matrix;
    matrix.m00 = basis[0].x();
    matrix.m01 = basis[0].y();
    matrix.m02 = basis[0].z();
    matrix.m03 = origin.x();
    matrix.m10 = basis[1].x();
    matrix.m11 = basis[1].y();
    matrix.m12 = basis[1].z();
    matrix.m13 = origin.y();
    matrix.m20 = basis[2].x();
    matrix.m21 = basis[2].y();
    matrix.m22 = basis[2].z();
    matrix.m23 = origin.z();
    return matrix;
}

inline btTransform ToTransform(const Matrix4& m) {
    // setValue and the three-argument vector constructor leave w at 0.
    const btMatrix3x3 basis(m.m00, m.m01, m.m02, m.m10, m.m11, m.m12, m.m20, m.m21, m.m22);
    return btTransform(basis, btVector3(m.m03, m.m13, m.m23));
}

inline Vector3 ToVector3(const btVector3& vector) { return {vector.x(), vector.y(), vector.z()}; }

inline btVector3 ToBtVector3(const Vector3& vector) {
    return btVector3(vector.x, vector.y, vector.z);
}

}  // namespace qx::bullet
