/*
 * Turns ImGui's command lists into triangles for the software rasteriser. Positions and clip
 * rectangles go through the same origin and scale, from display coordinates to framebuffer pixels,
 * so clipping stays aligned with the geometry. One RasterState serves the whole call, and only its
 * scissor changes between commands.
 */
#include "host/lib/imgui_software_draw.h"

#include <algorithm>
#include <cmath>

#include "imgui.h"

namespace qx::host {

namespace {

RasterVertex ToRaster(const ImDrawVert& vertex, const ImVec2& origin, const ImVec2& scale) {
    RasterVertex out;
    out.x = (vertex.pos.x - origin.x) * scale.x;
    out.y = (vertex.pos.y - origin.y) * scale.y;
    // ImGui's colours are packed R in the low byte, as the rasteriser's pixels.
    const u32 c = vertex.col;
    out.color =
        Color(RedOf(c) / 255.0f, GreenOf(c) / 255.0f, BlueOf(c) / 255.0f, AlphaOf(c) / 255.0f);
    out.u = vertex.uv.x;
    out.v = vertex.uv.y;
    return out;
}

// The limit itself is a valid result, because the scissor's upper bounds are exclusive: a
// framebuffer 640 wide needs x1 = 640 to include column 639.
i32 Pixel(f32 coordinate, i32 limit) {
    return std::clamp(static_cast<i32>(std::floor(coordinate)), 0, limit);
}

}  // namespace

// The view points into the atlas's own pixels, so it must not be used after the atlas is rebuilt
// or cleared.
TextureView ImGuiFontAtlas(ImGuiIO& io) {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    return {reinterpret_cast<const u32*>(pixels), static_cast<u32>(width),
            static_cast<u32>(height)};
}

void DrawImGuiData(const ImDrawData& draw_data, const TextureView& font_atlas,
                   SoftwareRasteriser& framebuffer) {
    const ImVec2 origin = draw_data.DisplayPos;
    const ImVec2 scale = draw_data.FramebufferScale;
    const i32 width = static_cast<i32>(framebuffer.width());
    const i32 height = static_cast<i32>(framebuffer.height());
    RasterState state;
    state.blending = true;
    state.blend_function = BlendFunction::Alpha;
    state.texture = font_atlas;
    state.scissor_test = true;
    for (int list = 0; list < draw_data.CmdListsCount; ++list) {
        const ImDrawList& draws = *draw_data.CmdLists[list];
        for (const ImDrawCmd& command : draws.CmdBuffer) {
            if (command.UserCallback) continue;  // the host's frames install none
            const ImVec4& clip = command.ClipRect;
            // The low sides round down and the high sides up, so partly covered pixels stay
            // inside: at scale 1 and origin 0, a clip from 10.3 to 20.2 gives columns 10 to 20,
            // with x1 = 21.
            state.scissor = {Pixel((clip.x - origin.x) * scale.x, width),
                             Pixel((clip.y - origin.y) * scale.y, height),
                             Pixel(std::ceil((clip.z - origin.x) * scale.x), width),
                             Pixel(std::ceil((clip.w - origin.y) * scale.y), height)};
            if (state.scissor.x0 >= state.scissor.x1 || state.scissor.y0 >= state.scissor.y1)
                continue;
            // Index values count from the command's own VtxOffset, not from the start of the
            // list's vertex buffer, so both offsets are needed.
            const ImDrawIdx* indices = draws.IdxBuffer.Data + command.IdxOffset;
            const ImDrawVert* vertices = draws.VtxBuffer.Data + command.VtxOffset;
            for (unsigned int i = 0; i + 2 < command.ElemCount; i += 3) {
                framebuffer.DrawTriangle(ToRaster(vertices[indices[i]], origin, scale),
                                         ToRaster(vertices[indices[i + 1]], origin, scale),
                                         ToRaster(vertices[indices[i + 2]], origin, scale), state);
            }
        }
    }
}

}  // namespace qx::host
