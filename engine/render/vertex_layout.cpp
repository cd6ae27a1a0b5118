#include "render/vertex_layout.h"

namespace qx::render {

u32 VertexLayout::ComponentBytes(u8 type) {
    static constexpr u8 bytes[8] = {1, 1, 2, 2, 4, 4, 4, 4};
    return bytes[type & 7];
}

bool VertexLayout::AddAttribute(u8 attribute, u8 count, u8 type, bool normalised) {
    // Numbers from the end marker up name no input: such an entry would end
    // the list and leave the new input invisible.
    if (attribute >= end_marker) return false;

    u32 i = 0;
    for (; i < max_entries && entries[i].attribute != end_marker; ++i) {
        if (entries[i].attribute == attribute) return false;
    }
    if (i == max_entries) return false;  // full

    // Every input starts at an even offset.
    u32 size = ComponentBytes(type) * (count & 15u);
    size += size & 1u;
    // The stride is one byte; a larger vertex cannot be described.
    if (stride + size > 255u) return false;

    if (i + 1 < max_entries) entries[i + 1].attribute = end_marker;
    entries[i].attribute = attribute;
    entries[i].format =
        static_cast<u8>((((type & 7u) | (normalised ? 8u : 0u)) << 4) | (count & 15u));
    stride = static_cast<u8>(stride + size);
    return true;
}

}  // namespace qx::render
