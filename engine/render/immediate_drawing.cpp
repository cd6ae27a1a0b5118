// Immediate drawing on the host's render system: program choice, built-in
// uniforms, and the shared index and vertex buffers filled for one draw.
#include <cstring>
#include <limits>

#include "render/render_system.h"

namespace qx::render {
namespace {

// u16 indices address this many vertices in one draw.
constexpr u64 max_vertices_per_draw = u64{std::numeric_limits<u16>::max()} + 1;

// Negative and NaN give 0 (only this form of the test catches NaN).
inline f32 ClampUnit(f32 c) { return !(c >= 0.0f) ? 0.0f : (c > 1.0f ? 1.0f : c); }

// Both buffers grow to exactly what a draw needs and never shrink.
void EnsureBufferSize(Renderer* renderer, BufferHandle buffer, u64 bytes, u32 kind) {
    if (renderer->GetBufferSize(buffer) < bytes) {
        renderer->ResizeBuffer(buffer, 0, bytes, kind, renderer_code::buffer_usage);
    }
}

// The arrays of one draw, already offset to its first vertex.
struct DrawSource {
    const Vector3* positions;
    const Color* colors;
    const tVector2<float>* uvs;
    const u16* indices;  // null: the vertices in order
};

inline void Pack(ImmediateVertex* out, const Vector3& p, const Color& c, const tVector2<float>& t) {
    out->x = p.x;
    out->y = p.y;
    out->z = p.z;
    // Truncated, not rounded: 0.5 packs to 127.
    out->r = static_cast<u8>(ClampUnit(c.r) * 255.0f);
    out->g = static_cast<u8>(ClampUnit(c.g) * 255.0f);
    out->b = static_cast<u8>(ClampUnit(c.b) * 255.0f);
    out->a = static_cast<u8>(ClampUnit(c.a) * 255.0f);
    out->u = static_cast<u16>(ClampUnit(t.x) * 65535.0f);
    out->v = static_cast<u16>(ClampUnit(t.y) * 65535.0f);
}

constexpr Vector3 default_position{0.0f, 0.0f, 0.0f};
constexpr Color default_color{1.0f, 1.0f, 1.0f, 1.0f};
constexpr tVector2<float> default_uv{0.0f, 0.0f};

// One loop per combination of given arrays, so that the loop over a whole
// batch tests none of them per vertex.
template <bool with_positions, bool with_colors, bool with_uvs>
void PackEach(ImmediateVertex* out, u64 count, const DrawSource& source) {
    for (u64 i = 0; i < count; ++i) {
        Pack(out + i, with_positions ? source.positions[i] : default_position,
             with_colors ? source.colors[i] : default_color, with_uvs ? source.uvs[i] : default_uv);
    }
}

void PackVertices(ImmediateVertex* out, u64 count, const DrawSource& source) {
    using Packer = void (*)(ImmediateVertex*, u64, const DrawSource&);
    static constexpr Packer packers[8] = {
        PackEach<false, false, false>, PackEach<false, false, true>, PackEach<false, true, false>,
        PackEach<false, true, true>,   PackEach<true, false, false>, PackEach<true, false, true>,
        PackEach<true, true, false>,   PackEach<true, true, true>,
    };
    const u32 which =
        (source.positions ? 4u : 0u) | (source.colors ? 2u : 0u) | (source.uvs ? 1u : 0u);
    packers[which](out, count, source);
}

// One DrawIndexed of index_count indices over vertex_count vertices. False,
// with nothing drawn, when the renderer cannot map a buffer that needs data.
bool DrawOnce(RenderSystem& system, u32 primitive, u64 index_count, u64 vertex_count,
              const DrawSource& source) {
    Renderer* renderer = system.renderer;

    EnsureBufferSize(renderer, system.index_buffer, 2 * index_count, renderer_code::index_buffer);
    auto* index_out = static_cast<u16*>(renderer->MapBuffer(system.index_buffer));
    if (!index_out && index_count > 0) {
        renderer->UnmapBuffer(system.index_buffer);
        return false;
    }
    if (source.indices) {
        if (index_count > 0) std::memcpy(index_out, source.indices, 2 * index_count);
    } else {
        // At most max_vertices_per_draw of them, so every value fits.
        for (u64 i = 0; i < index_count; ++i) index_out[i] = static_cast<u16>(i);
    }
    renderer->UnmapBuffer(system.index_buffer);
    renderer->SetIndexBuffer(system.index_buffer);

    EnsureBufferSize(renderer, system.vertex_buffer, sizeof(ImmediateVertex) * vertex_count,
                     renderer_code::vertex_buffer);
    auto* vertex_out = static_cast<ImmediateVertex*>(renderer->MapBuffer(system.vertex_buffer));
    if (!vertex_out && vertex_count > 0) {
        renderer->UnmapBuffer(system.vertex_buffer);
        return false;
    }
    PackVertices(vertex_out, vertex_count, source);
    renderer->UnmapBuffer(system.vertex_buffer);
    renderer->SetVertexBuffer(system.vertex_buffer, &system.immediate_layout);

    renderer->DrawIndexed(primitive, static_cast<u32>(index_count), true, 0);
    return true;
}

// Draws count primitives of corners vertices each; returns how many were
// drawn. Without indices a call past what u16 indices address is drawn in
// several draws, each over its own vertices from index 0.
u32 Submit(RenderSystem& system, u32 primitive, u32 corners, u32 count, const Vector3* positions,
           const Color* colors, const tVector2<float>* uvs, const u16* indices, u32 vertex_count) {
    const u64 index_count = u64{corners} * count;
    if (indices) {
        return DrawOnce(system, primitive, index_count, vertex_count,
                        {positions, colors, uvs, indices})
                   ? count
                   : 0;
    }
    if (index_count <= max_vertices_per_draw) {
        return DrawOnce(system, primitive, index_count, index_count,
                        {positions, colors, uvs, nullptr})
                   ? count
                   : 0;
    }

    const u32 per_draw = static_cast<u32>(max_vertices_per_draw / corners);
    u32 drawn = 0;
    while (drawn < count) {
        const u32 part = count - drawn < per_draw ? count - drawn : per_draw;
        const u64 first = u64{corners} * drawn;
        const DrawSource source{positions ? positions + first : nullptr,
                                colors ? colors + first : nullptr, uvs ? uvs + first : nullptr,
                                nullptr};
        const u64 part_indices = u64{corners} * part;
        if (!DrawOnce(system, primitive, part_indices, part_indices, source)) break;
        drawn += part;
    }
    return drawn;
}

}  // namespace

void RenderSystem::DrawLines(u32 count, const Vector3* positions, const Color* colors,
                             const tVector2<float>* uvs, Texture* texture, const u16* indices,
                             u32 vertex_count) {
    if (BindImmediateProgram(colors != nullptr, texture)) {
        SubmitLines(count, positions, colors, uvs, indices, vertex_count);
    }
}

void RenderSystem::DrawTriangles(u32 count, const Vector3* positions, const Color* colors,
                                 const tVector2<float>* uvs, Texture* texture, const u16* indices,
                                 u32 vertex_count) {
    if (BindImmediateProgram(colors != nullptr, texture)) {
        SubmitTriangles(count, positions, colors, uvs, indices, vertex_count);
    }
}

bool RenderSystem::BindImmediateProgram(bool has_colors, Texture* texture) {
    // The uvs play no part: an untextured program ignores them.
    const ImmediateProgram program =
        texture ? (has_colors ? TexturedColored : Textured) : (has_colors ? Colored : Plain);
    if (!renderer->SetProgram(immediate_programs[program])) return false;
    if (texture) renderer->SetUniformTexture(renderer->GetUniform("u_tex"), texture);
    SetBuiltinUniforms();
    return true;
}

void RenderSystem::SetBuiltinUniforms() {
    renderer->SetFrameUniforms(uniform_input_i, uniform_input_a,
                               static_cast<f32>(uniform_input_g & 15), current_color,
                               uniform_input_h == 0, uniform_input_b > 0.0f, uniform_input_d,
                               uniform_input_b, uniform_input_c, uniform_input_j);

    // Near and far planes recovered from a projection to [0, 1] depth. Each
    // call gets copies of the renderer's matrices as they are at that call.
    const Matrix44 projection = renderer->projection_matrix;
    const f32 p22 = projection.m[2][2];
    const f32 near_plane = -(projection.m[2][3] / p22);
    const f32 far_plane = (p22 * near_plane) / (p22 - 1.0f);
    renderer->SetViewUniforms(Matrix4(renderer->camera_matrix), near_plane, far_plane,
                              projection.m[1][1], static_cast<f32>(uniform_input_k));

    const Matrix44 projection_now = renderer->projection_matrix;
    renderer->SetTransformUniforms(
        projection_now, Matrix4(renderer->camera_matrix), Matrix4(renderer->inverse_camera_matrix),
        Matrix4(renderer->world_matrix), Matrix4(renderer->inverse_world_matrix), projection_now,
        uniform_input_e, uniform_input_f, 1u);
}

void RenderSystem::SubmitLines(u32 count, const Vector3* positions, const Color* colors,
                               const tVector2<float>* uvs, const u16* indices, u32 vertex_count) {
    line_count += Submit(*this, renderer_code::lines, 2, count, positions, colors, uvs, indices,
                         vertex_count);
}

void RenderSystem::SubmitTriangles(u32 count, const Vector3* positions, const Color* colors,
                                   const tVector2<float>* uvs, const u16* indices,
                                   u32 vertex_count) {
    triangle_count += Submit(*this, renderer_code::triangles, 3, count, positions, colors, uvs,
                             indices, vertex_count);
}

void RenderSystem::PackImmediateVertex(ImmediateVertex* out, const Vector3* position,
                                       const Color* color, const tVector2<float>* uv) {
    Pack(out, position ? *position : default_position, color ? *color : default_color,
         uv ? *uv : default_uv);
}

}  // namespace qx::render
