#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// Vectors and colours exchanged with the host's scene objects, the physics
// interfaces and the debug drawing. Plain single-precision records.
#include "foundation/math/fp_mode.h"
#include "foundation/types.h"

namespace qx {

struct Vector3 {
    f32 x = 0.0f;
    f32 y = 0.0f;
    f32 z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(f32 x_, f32 y_, f32 z_) : x(x_), y(y_), z(z_) {}
};

template <typename T>
struct tVector2 {
    T x{};
    T y{};

    constexpr tVector2() = default;
    constexpr tVector2(T x_, T y_) : x(x_), y(y_) {}
};

using Vector2 = tVector2<float>;

// Red, green, blue, alpha.
struct Color {
    f32 r = 0.0f;
    f32 g = 0.0f;
    f32 b = 0.0f;
    f32 a = 0.0f;

    constexpr Color() = default;
    constexpr Color(f32 r_, f32 g_, f32 b_, f32 a_) : r(r_), g(g_), b(b_), a(a_) {}
};

static_assert(sizeof(Vector3) == 12 && alignof(Vector3) == 4);
static_assert(sizeof(Vector2) == 8);
static_assert(sizeof(Color) == 16);
static_assert(offsetof(Color, a) == 12);

}  // namespace qx
