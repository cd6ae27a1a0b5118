#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// The host's GPU renderer as the debug drawing sees it: the operations it calls, in
// slot order, and the fields it reads. Everything runs on the drawing thread;
// only SetProgram may fail.
#include <cstddef>

#include "core/layout_checks.h"
#include "foundation/math/matrix.h"
#include "render/render_types.h"
#include "render/texture.h"
#include "render/vertex_layout.h"

namespace qx::render {

// The codes that the renderer's state, buffer and draw operations take, as
// the host's renderer reads them.
namespace renderer_code {
// SetDepthFunction(first, second): the first value is always depth_first; the
// second is the comparison.
inline constexpr i32 depth_first = 2;
inline constexpr i32 depth_less = 1;
inline constexpr i32 depth_less_equal = 3;
// SetBlendFunction.
inline constexpr i32 blend_alpha = 0;
inline constexpr i32 blend_additive = 1;
// ResizeBuffer's kind and usage.
inline constexpr u32 index_buffer = 0;
inline constexpr u32 vertex_buffer = 1;
inline constexpr u32 buffer_usage = 1;
// DrawIndexed's primitive.
inline constexpr u32 lines = 0;
inline constexpr u32 triangles = 1;
}  // namespace renderer_code

class Renderer {
public:
    virtual ~Renderer() = default;

    virtual u64 GetBufferSize(BufferHandle buffer) = 0;
    virtual void* MapBuffer(BufferHandle buffer) = 0;
    virtual void UnmapBuffer(BufferHandle buffer) = 0;
    // kind: renderer_code::index_buffer or vertex_buffer; the contents need not
    // survive.
    virtual void ResizeBuffer(BufferHandle buffer, u32 offset, u64 bytes, u32 kind, u32 usage) = 0;
    // A new texture without a reference of its own (null when none can be made).
    virtual Texture* NewTexture(const char* name) = 0;
    // The whole texture takes byte_count bytes of 32-bit pixels.
    virtual void UploadTexture(Texture* texture, const void* pixels, u32 byte_count, u32 width,
                               u32 height, bool mipmaps, bool compress, u32 levels,
                               bool linear) = 0;
    // The width x height region at (x, y) takes rows of width pixels;
    // element_count is the size of the caller's whole pixel block.
    virtual void UpdateTextureRegion(Texture* texture, const u32* pixels, u32 element_count,
                                     u32 width, u32 height, u32 x, u32 y) = 0;
    virtual UniformHandle GetUniform(const char* name) = 0;
    virtual void SetUniformTexture(UniformHandle uniform, Texture* texture) = 0;
    virtual void SetFrameUniforms(f32 input_i, const u64& input_a, f32 input_g_low,
                                  const Color& current_color, bool input_h_is_zero,
                                  bool input_b_positive, const UniformRecord& input_d, f32 input_b,
                                  f32 input_c, u64 input_j) = 0;
    virtual void SetViewUniforms(const Matrix4& camera, f32 near_plane, f32 far_plane,
                                 f32 projection_11, f32 input_k) = 0;
    virtual void SetTransformUniforms(const Matrix44& projection, const Matrix4& camera,
                                      const Matrix4& inverse_camera, const Matrix4& world,
                                      const Matrix4& inverse_world,
                                      const Matrix44& projection_again,
                                      const UniformRecord& input_e, const UniformRecord& input_f,
                                      u32 one) = 0;
    virtual void SetBlendFunction(i32 function) = 0;
    virtual void EnableBlending(bool enable) = 0;
    virtual void SetStateSwitch1(bool on) = 0;
    virtual void SetStateSwitch0(bool on) = 0;
    virtual void SetDepthFunction(i32 first, i32 second) = 0;
    virtual void EnableDepthTest(bool enable) = 0;
    virtual void SetIndexBuffer(BufferHandle buffer) = 0;
    virtual void SetVertexBuffer(BufferHandle buffer, const VertexLayout* layout) = 0;
    virtual bool SetProgram(ProgramHandle program) = 0;
    // primitive: renderer_code::lines or triangles.
    virtual void DrawIndexed(u32 primitive, u32 index_count, bool indexed, u32 first) = 0;

    // Ours, not the host's: stores m and its inverse (InversedFast).
    void SetWorldMatrix(const Matrix4& m);

    u8 render_worker = 0;  // the task worker that renders
    Matrix4 camera_matrix;
    Matrix4 inverse_camera_matrix;
    Matrix4 world_matrix;
    Matrix4 inverse_world_matrix;
    Matrix44 projection_matrix;
};

QX_LAYOUT_CHECKS_BEGIN
static_assert(offsetof(Renderer, render_worker) == 8);
static_assert(offsetof(Renderer, inverse_camera_matrix) == offsetof(Renderer, camera_matrix) + 48 &&
                  offsetof(Renderer, world_matrix) == offsetof(Renderer, camera_matrix) + 96 &&
                  offsetof(Renderer, inverse_world_matrix) ==
                      offsetof(Renderer, camera_matrix) + 144 &&
                  offsetof(Renderer, projection_matrix) == offsetof(Renderer, camera_matrix) + 192,
              "the five matrices lie one after the other");
QX_LAYOUT_CHECKS_END

}  // namespace qx::render
