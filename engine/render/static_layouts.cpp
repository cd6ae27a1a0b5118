/*
 * Builds the vertex layouts with inputs first and rounding last, because AddAttribute grows the
 * stride with each input.
 */
#include "render/static_layouts.h"

namespace qx::render {
namespace {

constexpr u8 position_attribute = 0;
constexpr u8 uv0_attribute = 2;
constexpr u8 f32_type = 6;

void RoundStrideToFour(VertexLayout& layout) {
    // Adding 3 and clearing the two low bits takes 13 to 16 and leaves 12, 20 and 0 alone.
    layout.stride = static_cast<u8>((layout.stride + 3u) & ~3u);
}

}  // namespace

StaticLayouts::StaticLayouts() {
    position.AddAttribute(position_attribute, 3, f32_type, false);
    position_uv.AddAttribute(position_attribute, 3, f32_type, false);
    position_uv.AddAttribute(uv0_attribute, 2, f32_type, false);
    RoundStrideToFour(position);
    RoundStrideToFour(position_uv);
    RoundStrideToFour(empty);
}

RenderFlagsReset::RenderFlagsReset(u8& flags) { flags = static_cast<u8>(flags & 0xC0u); }

}  // namespace qx::render
