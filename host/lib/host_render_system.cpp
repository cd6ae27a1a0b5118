/*
 * Wires a render system to a host renderer and supplies camera matrices. Building hands the same
 * program handles to both sides, describes the immediate vertex and has the renderer create the
 * two buffers. The system keeps a plain pointer to the renderer, which must stay alive while the
 * system uses it. The matrix functions touch none of that state.
 */
#include "host/lib/host_render_system.h"

#include <cmath>

namespace qx::render {

// Host code: the members are built in their order and need nothing further.
RenderSystem::RenderSystem() = default;
RenderSystem::~RenderSystem() = default;

}  // namespace qx::render

namespace qx::host {
namespace {

// The reference host's component types (host_render_layout.h).
constexpr u8 u8_type = 0;
constexpr u8 u16_type = 2;
constexpr u8 f32_type = 6;

Vector3 Subtract(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vector3 Normalised(const Vector3& v) {
    const f32 length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

// The order fixes the byte offsets: position at 0, colour at 12, texture coordinate at 16, 20
// bytes in all.
void BuildImmediateLayout(render::VertexLayout& layout) {
    layout.AddAttribute(0, 3, f32_type, false);  // position
    layout.AddAttribute(6, 4, u8_type, true);    // colour 0
    layout.AddAttribute(2, 2, u16_type, true);   // texture coordinate 0
}

void BuildRenderSystem(render::RenderSystem& system, HostRenderer& renderer) {
    namespace in = host_uniform_inputs;
    renderer.SetImmediatePrograms(host_immediate_programs);

    system.uniform_input_a = in::a;
    system.uniform_input_b = in::b;
    system.uniform_input_c = in::c;
    system.uniform_input_d = in::d;
    system.current_color = {1.0f, 1.0f, 1.0f, 1.0f};
    system.uniform_input_e = in::e;
    system.uniform_input_f = in::f;
    for (int p = 0; p < 4; ++p) system.immediate_programs[p] = host_immediate_programs[p];
    system.renderer = &renderer;
    system.uniform_input_g = in::g;
    system.uniform_input_h = in::h;
    system.uniform_input_i = in::i;
    BuildImmediateLayout(system.immediate_layout);
    system.index_buffer = renderer.CreateBuffer();
    system.vertex_buffer = renderer.CreateBuffer();
    system.uniform_input_j = in::j;
    system.uniform_input_k = in::k;
}

// Both members exist when the body runs; renderer is declared first, so it is also destroyed last.
HostRenderSystem::HostRenderSystem(u32 framebuffer_width, u32 framebuffer_height)
    : renderer(framebuffer_width, framebuffer_height) {
    BuildRenderSystem(system, renderer);
}

render::Matrix44 PerspectiveProjection(f32 vertical_fov, f32 aspect, f32 near_plane,
                                       f32 far_plane) {
    // The angle is in radians: a quarter turn gives y_scale 1, and aspect 2 then halves x.
    const f32 y_scale = 1.0f / std::tan(vertical_fov * 0.5f);
    const f32 depth_scale = far_plane / (far_plane - near_plane);
    render::Matrix44 p;
    p.m[0][0] = y_scale / aspect;
    p.m[1][1] = y_scale;
    p.m[2][2] = depth_scale;
    // With near 1 and far 3 the scale is 1.5: z = 1 gives 0 / 1 = 0, and z = 3 gives (4.5 - 1.5) /
    // 3 = 1.
    p.m[2][3] = -near_plane * depth_scale;
    p.m[3][2] = 1.0f;
    p.m[3][3] = 0.0f;
    return p;
}

Matrix4 LookAt(const Vector3& eye, const Vector3& target, const Vector3& up) {
    // eye must differ from target, as a zero length cannot be normalised.
    const Vector3 forwards = Normalised(Subtract(target, eye));
    // With up = +y and forwards = +z this operand order gives right = +x; swapping them would give
    // -x.
    const Vector3 right = Normalised(Cross(up, forwards));
    // Already of unit length, since forwards and right are perpendicular unit vectors.
    const Vector3 true_up = Cross(forwards, right);
    Matrix4 camera(Matrix3(right.x, right.y, right.z, true_up.x, true_up.y, true_up.z, forwards.x,
                           forwards.y, forwards.z));
    camera.m03 = eye.x;
    camera.m13 = eye.y;
    camera.m23 = eye.z;
    return camera;
}

}  // namespace qx::host
