#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// The host's render system as the debug drawing sees it: the fields it uses, in
// their order in the object, and immediate drawing (our code, run on the
// host's instance by the thread that draws with it).
#include "foundation/math/vector.h"
#include "render/font_engine.h"
#include "render/immediate_vertex.h"
#include "render/quad_batcher.h"
#include "render/render_types.h"
#include "render/renderer.h"
#include "render/vertex_layout.h"

namespace qx::render {

class RasterFont;

class RenderSystem {
public:
    // Program indices in immediate_programs.
    enum ImmediateProgram : u32 { TexturedColored = 0, Textured = 1, Colored = 2, Plain = 3 };

    // Host code: the reference host builds and destroys render systems.
    RenderSystem();
    ~RenderSystem();
    RenderSystem(const RenderSystem&) = delete;
    RenderSystem& operator=(const RenderSystem&) = delete;

    // Every array may be null. Without indices the vertices are taken in
    // order; with them, vertex_count says how many vertices the arrays hold.
    void DrawLines(u32 count, const Vector3* positions, const Color* colors,
                   const tVector2<float>* uvs, Texture* texture, const u16* indices,
                   u32 vertex_count);
    void DrawTriangles(u32 count, const Vector3* positions, const Color* colors,
                       const tVector2<float>* uvs, Texture* texture, const u16* indices,
                       u32 vertex_count);
    bool BindImmediateProgram(bool has_colors, Texture* texture);
    void SetBuiltinUniforms();
    void SubmitLines(u32 count, const Vector3* positions, const Color* colors,
                     const tVector2<float>* uvs, const u16* indices, u32 vertex_count);
    void SubmitTriangles(u32 count, const Vector3* positions, const Color* colors,
                         const tVector2<float>* uvs, const u16* indices, u32 vertex_count);
    static void PackImmediateVertex(ImmediateVertex* out, const Vector3* position,
                                    const Color* color, const tVector2<float>* uv);

    u64 uniform_input_a = 0;
    FontEngine font_engine;
    QuadBatcher quad_batcher;
    f32 uniform_input_b = 0.0f;
    f32 uniform_input_c = 0.0f;
    UniformRecord uniform_input_d;
    Color current_color;
    UniformRecord uniform_input_e;
    UniformRecord uniform_input_f;
    ProgramHandle immediate_programs[4] = {};
    Renderer* renderer = nullptr;
    u32 uniform_input_g = 0;
    u32 line_count = 0;
    u32 triangle_count = 0;
    u32 uniform_input_h = 0;
    f32 uniform_input_i = 0.0f;
    VertexLayout immediate_layout;
    BufferHandle index_buffer = 0;
    BufferHandle vertex_buffer = 0;
    u64 uniform_input_j = 0;
    i32 uniform_input_k = 0;
    RasterFont* default_font = nullptr;
};

}  // namespace qx::render
