#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// The vertex of immediate drawing's shared vertex buffer.
#include <cstddef>

#include "foundation/types.h"

namespace qx::render {

struct ImmediateVertex {
    f32 x, y, z;
    u8 r, g, b, a;  // 0 to 255
    u16 u, v;       // 0 to 65,535 for 0.0 to 1.0
};

static_assert(sizeof(ImmediateVertex) == 20);
static_assert(offsetof(ImmediateVertex, r) == 12 && offsetof(ImmediateVertex, a) == 15 &&
              offsetof(ImmediateVertex, u) == 16 && offsetof(ImmediateVertex, v) == 18);

}  // namespace qx::render
