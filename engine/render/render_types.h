#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// Small value types shared by the render system and its renderer.
#include "foundation/types.h"

namespace qx::render {

using BufferHandle = u64;
using ProgramHandle = u64;
using UniformHandle = u64;

// A 4x4 matrix stored row by row: m[r][c].
struct Matrix44 {
    f32 m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

// One of the host's frame records that immediate drawing passes on to the
// renderer's uniform calls without looking inside.
struct UniformRecord {
    f32 values[4] = {};
};

static_assert(sizeof(Matrix44) == 64);
static_assert(sizeof(UniformRecord) == 16);

}  // namespace qx::render
