#pragma once
// Fixed by the host's engine library: which statics a module builds, their types and their order.
//
// The vertex layouts that a module of the engine library builds at load,
// beside the render data it carries. Nothing reads them; they are built so
// that a module holds what the engine library holds.
#include "render/vertex_layout.h"

namespace qx::render {

struct StaticLayouts {
    // position; position and texture coordinate 0; empty. Each stride is
    // rounded up to a multiple of 4 once its inputs are in.
    StaticLayouts();

    VertexLayout position;
    VertexLayout position_uv;
    VertexLayout empty;
};

// Clears the six low bits of the render flag byte, as the engine library does
// at load; the two high bits keep what they hold.
struct RenderFlagsReset {
    explicit RenderFlagsReset(u8& flags);
};

}  // namespace qx::render
