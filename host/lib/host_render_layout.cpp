/*
 * Decodes a vertex's raw bytes into floats by walking a layout's entries in order. DecodeVertex
 * unpacks each entry's format and keeps a running byte offset, Component converts one number, and
 * Load fetches its bytes. Entries for other attributes are not stored, yet still move the offset.
 */
#include "host/lib/host_render_layout.h"

#include <algorithm>
#include <cstring>

namespace qx::host {
namespace {

constexpr u8 position_attribute = 0;
constexpr u8 uv0_attribute = 2;
constexpr u8 color0_attribute = 6;

// Copies the bytes because a component may lie at an address not aligned for T.
template <typename T>
T Load(const u8* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

f32 Component(const u8* at, u32 type, bool normalised) {
    switch (type) {
        case 0:
            return normalised ? Load<u8>(at) / 255.0f : Load<u8>(at);
        case 1:
            // Signed types have one extra negative value: -128 / 127 is about -1.008, hence the
            // clamp to -1.
            return normalised ? std::max(Load<i8>(at) / 127.0f, -1.0f) : Load<i8>(at);
        case 2:
            return normalised ? Load<u16>(at) / 65535.0f : Load<u16>(at);
        case 3:
            return normalised ? std::max(Load<i16>(at) / 32767.0f, -1.0f) : Load<i16>(at);
        case 4:
            // Divided in double, as f32 cannot hold 4294967295 exactly.
            return normalised ? static_cast<f32>(Load<u32>(at) / 4294967295.0)
                              : static_cast<f32>(Load<u32>(at));
        case 5:
            return normalised ? std::max(static_cast<f32>(Load<i32>(at) / 2147483647.0), -1.0f)
                              : static_cast<f32>(Load<i32>(at));
        case 6:
            return Load<f32>(at);
        default:
            return 0.0f;
    }
}

}  // namespace

DecodedVertex DecodeVertex(const render::VertexLayout& layout, const u8* vertex) {
    DecodedVertex out;
    u32 offset = 0;
    for (const render::VertexLayout::Entry& entry : layout.entries) {
        if (entry.attribute == render::VertexLayout::end_marker) break;
        // Low four bits count, next three type, top bit normalised: 0x84 is four normalised u8.
        const u32 count = entry.format & 15u;
        const u32 type = (entry.format >> 4) & 7u;
        const bool normalised = (entry.format & 0x80u) != 0;
        const u32 bytes = render::VertexLayout::ComponentBytes(static_cast<u8>(type));
        // A colour with only three components gets alpha 1 from the last default.
        f32 values[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (u32 k = 0; k < count && k < 4; ++k)
            values[k] = Component(vertex + offset + k * bytes, type, normalised);

        if (entry.attribute == position_attribute) out.position = {values[0], values[1], values[2]};
        if (entry.attribute == color0_attribute)
            out.color = {values[0], values[1], values[2], values[3]};
        if (entry.attribute == uv0_attribute) out.uv = {values[0], values[1]};

        // Three u8 take 3 bytes but advance the offset by 4.
        const u32 size = bytes * count;
        offset += size + (size & 1u);
    }
    return out;
}

}  // namespace qx::host
