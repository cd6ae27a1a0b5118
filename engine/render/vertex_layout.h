#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// The description of a vertex buffer's vertices that the host renderer reads:
// which inputs a vertex carries, their component type and count, and the
// stride. Shared with the host, so the encoding is fixed.
#include "foundation/types.h"

namespace qx::render {

struct VertexLayout {
    // Attribute numbers: 0 position, 1 normal, 2-5 texture coordinates 0-3,
    // 6-9 colours 0-3, 10 tangent, 11 bitangent, 12 bone index, 13 bone
    // weight, 14/15 instance (previous) model matrix, 16 instance picking id.
    static constexpr u8 end_marker = 17;
    static constexpr u32 max_entries = 8;

    struct Entry {
        u8 attribute = end_marker;
        // bits 0-3 component count, bits 4-6 component type, bit 7 normalised
        u8 format = 0;
    };

    // Appends an input; false (nothing changed) when the attribute is already
    // there, the layout is full, the attribute names no input (17 or more), or
    // the stride would pass 255 bytes. Count and type are masked to 4 and 3 bits.
    bool AddAttribute(u8 attribute, u8 count, u8 type, bool normalised);

    // Bytes of one component of a type (only its low three bits count).
    static u32 ComponentBytes(u8 type);

    u8 stride = 0;
    Entry entries[max_entries];
};

static_assert(sizeof(VertexLayout::Entry) == 2);
static_assert(sizeof(VertexLayout) == 17, "host layout: u8 stride, 8 x {u8 attribute, u8 format}");
static_assert(offsetof(VertexLayout, entries) == 1);

}  // namespace qx::render
