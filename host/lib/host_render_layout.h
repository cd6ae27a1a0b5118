#pragma once
// How the reference host reads vertices through a qx::render::VertexLayout.
// Its component types: 0 u8, 1 i8, 2 u16, 3 i16, 4 u32, 5 i32, 6 f32; type 7
// is unused and reads as 0. Normalised unsigned values map to 0 to 1, signed
// ones to -1 to 1. Inputs follow one another from offset 0, each padded to an
// even size, as AddAttribute counts them.
#include "host/lib/host_render_log.h"
#include "render/vertex_layout.h"

namespace qx::host {

// Position, colour 0 and texture coordinate 0 of one vertex; the inputs the
// layout lacks keep the defaults of DecodedVertex.
DecodedVertex DecodeVertex(const render::VertexLayout& layout, const u8* vertex);

}  // namespace qx::host
