#pragma once
// A render system with its renderer, built the way a host builds them: four
// immediate program handles, index and vertex buffers of 0 bytes, the layout
// of qx::render::ImmediateVertex, and a distinct value in every uniform input
// (so a test can tell which input reached which argument).
#include "host/lib/host_renderer.h"
#include "render/render_system.h"

namespace qx::host {

// The values of the uniform inputs of a fresh HostRenderSystem.
namespace host_uniform_inputs {
constexpr u64 a = 0xA1A2A3A4A5A6A7A8ull;
constexpr f32 b = 2.5f;
constexpr f32 c = 3.25f;
constexpr render::UniformRecord d{{4.0f, 4.25f, 4.5f, 4.75f}};
constexpr render::UniformRecord e{{5.0f, 5.25f, 5.5f, 5.75f}};
constexpr render::UniformRecord f{{6.0f, 6.25f, 6.5f, 6.75f}};
constexpr u32 g = 0x5A;  // low four bits: 10
constexpr u32 h = 3;
constexpr f32 i = 9.5f;
constexpr u64 j = 0xB1B2B3B4B5B6B7B8ull;
constexpr i32 k = -11;
}  // namespace host_uniform_inputs

// Textured and coloured, textured, coloured, plain.
constexpr render::ProgramHandle host_immediate_programs[4] = {0x7001, 0x7002, 0x7003, 0x7004};

// Sets up a fresh render system around renderer as described at the top:
// the immediate programs above (given to renderer too), two new buffers of
// renderer and the uniform inputs above. HostRenderSystem does this for its
// own pair; a program with a renderer derived from HostRenderer calls it.
void BuildRenderSystem(render::RenderSystem& system, HostRenderer& renderer);

class HostRenderSystem {
public:
    // framebuffer_width x height: the renderer's picture (0 x 0: none).
    explicit HostRenderSystem(u32 framebuffer_width = 0, u32 framebuffer_height = 0);
    HostRenderSystem(const HostRenderSystem&) = delete;
    HostRenderSystem& operator=(const HostRenderSystem&) = delete;

    HostRenderer renderer;
    render::RenderSystem system;  // system.renderer is &renderer
};

// Builds the layout of qx::render::ImmediateVertex into an empty layout:
// position 3 x f32, colour 0 4 x normalised u8, texture coordinate 0 2 x
// normalised u16 (the host's type numbers, see host_render_layout.h).
void BuildImmediateLayout(render::VertexLayout& layout);

// Camera conventions of the reference host: view space has x to the right,
// y up and z forwards, into the picture. The projection maps depth to 0 at
// the near plane and 1 at the far plane, w = view z.
render::Matrix44 PerspectiveProjection(f32 vertical_fov, f32 aspect, f32 near_plane, f32 far_plane);
// The camera placement at eye looking at target: columns right, up,
// forwards and the eye. up must not be parallel to the view direction.
Matrix4 LookAt(const Vector3& eye, const Vector3& target, const Vector3& up);

}  // namespace qx::host
