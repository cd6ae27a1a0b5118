/*
 * Builds, combines, inverts and splits 3D transforms whose upper left 3x3 block holds one axis per
 * column, scaled, and whose fourth column holds the translation. Points are treated as columns, so
 * in a product the right-hand matrix acts first. TransformationMatrix multiplies the columns of a
 * FromEuler rotation by the scale, and Decompose undoes this by measuring the columns and dividing
 * them out through SetColumn. No function here touches shared state, and the products and the
 * inverse read only the upper three rows.
 */
#include "foundation/math/matrix.h"

#include <cmath>

#include "foundation/assert.h"
#include "foundation/math/scalar.h"

namespace qx {
namespace {

Matrix3 FromRows(f32 a00, f32 a01, f32 a02, f32 a10, f32 a11, f32 a12, f32 a20, f32 a21, f32 a22) {
    Matrix3 m;
    m.m00 = a00, m.m01 = a01, m.m02 = a02;
    m.m10 = a10, m.m11 = a11, m.m12 = a12;
    m.m20 = a20, m.m21 = a21, m.m22 = a22;
    return m;
}

f32 ColumnLength(f32 a, f32 b, f32 c) { return Sqrt(a * a + b * b + c * c); }

}  // namespace

// An index above 2 is reported through assert_failed and leaves the matrix unchanged.
void Matrix3::SetColumn(u32 index, const Vector3& axis) {
    switch (index) {
        case 0:
            m00 = axis.x, m10 = axis.y, m20 = axis.z;
            return;
        case 1:
            m01 = axis.x, m11 = axis.y, m21 = axis.z;
            return;
        case 2:
            m02 = axis.x, m12 = axis.y, m22 = axis.z;
            return;
        default:
            assert_failed(__FILE__, __LINE__, __func__, "index < 3", nullptr);
    }
}

// Each order writes its nine entries directly from the sines and cosines of
// the angles it uses (the products of the elementary rotations, expanded).
Matrix3 Matrix3::FromEuler(f32 x, f32 y, f32 z, RotationOrder order) {
    // The order's letters give the sequence in which the rotations reach a point: ZXY is Ry * Rx *
    // Rz, so Z turns first. Angles are in radians. A code above YX gets the default matrix before
    // any sine is computed, which relies on YX having the highest value in the enum.
    const auto code = static_cast<u8>(order);
    if (code > static_cast<u8>(RotationOrder::YX)) return Matrix3();

    const f32 cx = cosf(x), sx = sinf(x);
    const f32 cy = cosf(y), sy = sinf(y);
    // The two-angle order ignores z and equals ZYX with z = 0. With x = 0 and y a quarter turn, cy
    // = 0 and sy = 1, so the point (0, 0, 1) goes to (1, 0, 0).
    if (order == RotationOrder::YX) {
        return FromRows(cy, 0.0f, sy, sx * sy, cx, -sx * cy, -cx * sy, sx, cx * cy);
    }
    const f32 cz = cosf(z), sz = sinf(z);
    switch (order) {
        case RotationOrder::XYZ:
            return FromRows(cz * cy, sx * sy * cz - cx * sz, cx * sy * cz + sx * sz, sz * cy,
                            sx * sy * sz + cx * cz, cx * sy * sz - sx * cz, -sy, sx * cy, cx * cy);
        case RotationOrder::XZY:
            return FromRows(cz * cy, sx * sy - cx * cy * sz, sx * cy * sz + cx * sy, sz, cx * cz,
                            -sx * cz, -sy * cz, cx * sy * sz + sx * cy, cx * cy - sx * sy * sz);
        case RotationOrder::YXZ:
            return FromRows(cz * cy - sx * sy * sz, -cx * sz, sx * cy * sz + sy * cz,
                            sx * sy * cz + cy * sz, cx * cz, sy * sz - sx * cy * cz, -cx * sy, sx,
                            cx * cy);
        case RotationOrder::YZX:
            return FromRows(cz * cy, -sz, sy * cz, cx * cy * sz + sx * sy, cx * cz,
                            cx * sy * sz - sx * cy, sx * cy * sz - cx * sy, sx * cz,
                            sx * sy * sz + cx * cy);
        case RotationOrder::ZXY:
            return FromRows(sx * sy * sz + cz * cy, sx * sy * cz - cy * sz, cx * sy, cx * sz,
                            cx * cz, -sx, sx * cy * sz - sy * cz, sx * cy * cz + sy * sz, cx * cy);
        case RotationOrder::ZYX:
            return FromRows(cz * cy, -cy * sz, sy, sx * sy * cz + cx * sz, cx * cz - sx * sy * sz,
                            -sx * cy, sx * sz - cx * sy * cz, cx * sy * sz + sx * cz, cx * cy);
        default:
            return Matrix3();
    }
}

Matrix3 Matrix3::FromEuler(const Vector3& angles, RotationOrder order) {
    return FromEuler(angles.x, angles.y, angles.z, order);
}

// Each output may be null and is then skipped. Two negative scales cancel in the determinant, so a
// block built with scale (-1, -1, 1) comes back as scale (1, 1, 1) and a half turn about Z.
void Matrix4::Decompose(Vector3* translation, Vector3* scale, Matrix3* rotation) const {
    if (translation) *translation = GetTranslation();

    f32 sx = ColumnLength(m00, m10, m20);
    const f32 sy = ColumnLength(m01, m11, m21);
    const f32 sz = ColumnLength(m02, m12, m22);

    const f32 det = m00 * (m11 * m22 - m21 * m12) + m10 * (m21 * m02 - m01 * m22) +
                    m20 * (m01 * m12 - m11 * m02);
    // A mirrored (or NaN) block puts its reflection into the X scale.
    if (!(det >= 0.0f)) sx = -sx;

    if (scale) *scale = Vector3(sx, sy, sz);
    if (!rotation) return;

    const f32 lengths[3] = {sx, sy, sz};
    const Vector3 columns[3] = {{m00, m10, m20}, {m01, m11, m21}, {m02, m12, m22}};
    const Vector3 units[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (u32 j = 0; j < 3; ++j) {
        const f32 s = lengths[j];
        // NaN compares unequal to 0 as well; both get the unit axis.
        if (s == 0.0f || std::isnan(s)) {
            rotation->SetColumn(j, units[j]);
        } else {
            const f32 inv = 1.0f / s;
            rotation->SetColumn(j, {columns[j].x * inv, columns[j].y * inv, columns[j].z * inv});
        }
    }
}

Matrix3 Matrix4::GetRotationMatrix() const {
    Matrix3 rotation;
    Decompose(nullptr, nullptr, &rotation);
    return rotation;
}

// Valid only while the three columns are perpendicular and nonzero. Dividing a column by its
// squared length removes the scale once to normalise it and once more to invert it, and writing it
// as a row transposes the rotation.
Matrix4 Matrix4::InversedFast() const {
    const f32 lx = m00 * m00 + m10 * m10 + m20 * m20;
    const f32 ly = m01 * m01 + m11 * m11 + m21 * m21;
    const f32 lz = m02 * m02 + m12 * m12 + m22 * m22;

    Matrix4 r;
    r.m00 = m00 / lx, r.m01 = m10 / lx, r.m02 = m20 / lx;
    r.m10 = m01 / ly, r.m11 = m11 / ly, r.m12 = m21 / ly;
    r.m20 = m02 / lz, r.m21 = m12 / lz, r.m22 = m22 / lz;
    // Needs the inverted rows from above. With X scale 2 and translation 6, r.m00 is 2 / 4 = 0.5
    // and r.m03 is -3, so 8 maps back to 1.
    r.m03 = -(r.m00 * m03 + r.m01 * m13 + r.m02 * m23);
    r.m13 = -(r.m10 * m03 + r.m11 * m13 + r.m12 * m23);
    r.m23 = -(r.m20 * m03 + r.m21 * m13 + r.m22 * m23);
    return r;
}

Matrix4 Matrix4::TransformationMatrix(const Vector3& position, const Vector3& angles,
                                      const Vector3& scale) {
    const Matrix3 rot = Matrix3::FromEuler(angles, RotationOrder::ZXY);
    Matrix4 m;
    // Scaling columns, not rows, applies the scale along the object's own axes before the
    // rotation.
    m.m00 = rot.m00 * scale.x, m.m01 = rot.m01 * scale.y, m.m02 = rot.m02 * scale.z;
    m.m10 = rot.m10 * scale.x, m.m11 = rot.m11 * scale.y, m.m12 = rot.m12 * scale.z;
    m.m20 = rot.m20 * scale.x, m.m21 = rot.m21 * scale.y, m.m22 = rot.m22 * scale.z;
    m.m03 = position.x, m.m13 = position.y, m.m23 = position.z;
    return m;
}

Matrix4 Matrix4::TranslationMatrix(const Vector3& position) {
    Matrix4 m;
    m.m03 = position.x, m.m13 = position.y, m.m23 = position.z;
    return m;
}

Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
    Matrix4 c;
    const f32 ar[3][4] = {
        {a.m00, a.m01, a.m02, a.m03}, {a.m10, a.m11, a.m12, a.m13}, {a.m20, a.m21, a.m22, a.m23}};
    const f32 bc[4][3] = {
        {b.m00, b.m10, b.m20}, {b.m01, b.m11, b.m21}, {b.m02, b.m12, b.m22}, {b.m03, b.m13, b.m23}};
    f32 out[3][4];
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 4; ++col) {
            out[r][col] = ar[r][0] * bc[col][0] + ar[r][1] * bc[col][1] + ar[r][2] * bc[col][2];
        }
        // Only the translation column gets this term, as if b's bottom row were 0 0 0 1. If a
        // doubles X and adds 5 while b adds 3, the result is 2 * 3 + 5 = 11.
        out[r][3] += ar[r][3];
    }
    c.m00 = out[0][0], c.m01 = out[0][1], c.m02 = out[0][2], c.m03 = out[0][3];
    c.m10 = out[1][0], c.m11 = out[1][1], c.m12 = out[1][2], c.m13 = out[1][3];
    c.m20 = out[2][0], c.m21 = out[2][1], c.m22 = out[2][2], c.m23 = out[2][3];
    return c;
}

// The point is written on the left but still multiplied as a column, so p * (a * b) equals (p * b)
// * a.
Vector3 operator*(const Vector3& p, const Matrix4& m) {
    return {m.m00 * p.x + m.m01 * p.y + m.m02 * p.z + m.m03,
            m.m10 * p.x + m.m11 * p.y + m.m12 * p.z + m.m13,
            m.m20 * p.x + m.m21 * p.y + m.m22 * p.z + m.m23};
}

}  // namespace qx
