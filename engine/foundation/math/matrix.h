#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// Rotation matrices and 3x4 affine matrices. Vectors are columns multiplied
// on the right (v' = M * v), so column j of a matrix is the image of axis j.
// Both matrices are stored row by row; the fourth row of Matrix4 is the
// implied (0, 0, 0, 1).
#include "foundation/math/vector.h"

namespace qx {

// The axes in the order in which their rotations act on a vector (the
// rightmost factor of the product acts first). Any other code means no
// rotation at all.
enum class RotationOrder : u8 {
    XYZ = 0,  // Rz * Ry * Rx
    XZY = 1,  // Ry * Rz * Rx
    YXZ = 2,  // Rz * Rx * Ry
    YZX = 3,  // Rx * Rz * Ry
    ZXY = 4,  // Ry * Rx * Rz
    ZYX = 5,  // Rx * Ry * Rz
    YX = 6,   // Rx * Ry; z is ignored
};

struct Matrix3 {
    f32 m00 = 1.0f, m01 = 0.0f, m02 = 0.0f;
    f32 m10 = 0.0f, m11 = 1.0f, m12 = 0.0f;
    f32 m20 = 0.0f, m21 = 0.0f, m22 = 1.0f;

    // The identity.
    constexpr Matrix3() = default;

    // Given axis by axis: the X axis (column 0), then Y, then Z.
    constexpr Matrix3(f32 x0, f32 x1, f32 x2, f32 y0, f32 y1, f32 y2, f32 z0, f32 z1, f32 z2)
        : m00(x0), m01(y0), m02(z0), m10(x1), m11(y1), m12(z1), m20(x2), m21(y2), m22(z2) {}

    constexpr Vector3 GetX() const { return {m00, m10, m20}; }
    constexpr Vector3 GetY() const { return {m01, m11, m21}; }
    constexpr Vector3 GetZ() const { return {m02, m12, m22}; }

    // index is 0, 1 or 2; any other index is reported and ignored.
    void SetColumn(u32 index, const Vector3& axis);

    // Rotation by the Euler angles (radians) in the given order.
    static Matrix3 FromEuler(f32 x, f32 y, f32 z, RotationOrder order);
    static Matrix3 FromEuler(const Vector3& angles, RotationOrder order);
};

struct Matrix4 {
    f32 m00 = 1.0f, m01 = 0.0f, m02 = 0.0f, m03 = 0.0f;
    f32 m10 = 0.0f, m11 = 1.0f, m12 = 0.0f, m13 = 0.0f;
    f32 m20 = 0.0f, m21 = 0.0f, m22 = 1.0f, m23 = 0.0f;

    // The identity.
    constexpr Matrix4() = default;

    // The given block with a zero translation.
    constexpr explicit Matrix4(const Matrix3& block)
        : m00(block.m00),
          m01(block.m01),
          m02(block.m02),
          m10(block.m10),
          m11(block.m11),
          m12(block.m12),
          m20(block.m20),
          m21(block.m21),
          m22(block.m22) {}

    // Splits the matrix into translation, per-axis scale and rotation. Each
    // output may be null. A mirrored matrix gets a negative X scale, so that
    // the rotation keeps determinant +1; an axis of length 0 (or NaN) gets the
    // unit axis as its rotation column.
    void Decompose(Vector3* translation, Vector3* scale, Matrix3* rotation) const;
    Matrix3 GetRotationMatrix() const;
    constexpr Vector3 GetTranslation() const { return {m03, m13, m23}; }

    // Inverse of a matrix whose axes are mutually orthogonal (a rotation times
    // an axis scale). A zero axis gives infinities or NaN.
    Matrix4 InversedFast() const;

    // Scale, then the rotation by angles in order ZXY, then the translation.
    static Matrix4 TransformationMatrix(const Vector3& position, const Vector3& angles,
                                        const Vector3& scale);
    static Matrix4 TranslationMatrix(const Vector3& position);
};

// a * b: applying the result applies b first, then a.
Matrix4 operator*(const Matrix4& a, const Matrix4& b);
// m applied to p as a point (translation included).
Vector3 operator*(const Vector3& p, const Matrix4& m);

static_assert(sizeof(RotationOrder) == 1);
static_assert(sizeof(Matrix3) == 36);
static_assert(offsetof(Matrix3, m10) == 12 && offsetof(Matrix3, m22) == 32);
static_assert(sizeof(Matrix4) == 48);
static_assert(offsetof(Matrix4, m03) == 12 && offsetof(Matrix4, m10) == 16 &&
              offsetof(Matrix4, m23) == 44);

}  // namespace qx
