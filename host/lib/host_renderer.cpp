/*
 * Keeps buffers, textures and draw state in host memory and turns each indexed draw into lines or
 * triangles in a software framebuffer. Calls are logged first, even those that then fail a check,
 * and misuse is added to the fault list while the caller carries on. The setters mostly just store
 * state; DrawIndexed later checks the bound buffers, decodes the vertices and passes them to
 * Rasterise and then to Drawn. The picture also depends on the matrices held by the renderer
 * itself, so these must be set before a draw.
 */
#include "host/lib/host_renderer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "host/lib/host_render_layout.h"

namespace qx::host {
namespace {

// New buffer storage holds garbage, so that nothing relies on old contents.
constexpr u8 fresh_buffer_byte = 0xCD;
// The lowest clip-space w that still counts as in front of the camera.
constexpr f32 min_clip_w = 1e-6f;

// Reduces a typed pointer to a bare address, so the log identifies an object without reading it.
const void* Address(const void* p) { return p; }

// The cast relies on the enumerators being numbered 0 to 7 in the order of the comparisons. Other
// values pass every fragment: 3 gives less or equal, while -1 and 8 both give Always.
DepthFunction ToDepthFunction(i32 value) {
    return value >= 0 && value <= 7 ? static_cast<DepthFunction>(value) : DepthFunction::Always;
}

// Multiplies channel by channel without clamping, so white (all ones) leaves the other colour
// unchanged.
Color Modulate(const Color& a, const Color& b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

}  // namespace

HostRenderer::HostRenderer(u32 framebuffer_width, u32 framebuffer_height)
    : framebuffer_(framebuffer_width, framebuffer_height) {}

// Textures are not deleted here. Clearing owner_ cuts their way back to this renderer, which would
// otherwise dangle in those that live longer.
HostRenderer::~HostRenderer() {
    for (HostTexture* texture : textures_) texture->owner_ = nullptr;
}

// Handles count up and are not reused. They start above 0, so the initial bindings of 0 match no
// buffer. The bare subscript is what inserts the empty, unmapped entry.
render::BufferHandle HostRenderer::CreateBuffer() {
    const render::BufferHandle handle = next_buffer_++;
    buffers_[handle];
    return handle;
}

void HostRenderer::SetImmediatePrograms(const render::ProgramHandle (&programs)[4]) {
    std::copy(std::begin(programs), std::end(programs), immediate_programs_);
}

// Both matrices must change together: Rasterise reads only the inverse, so setting camera_matrix
// alone would not move the picture.
void HostRenderer::SetCamera(const Matrix4& camera) {
    camera_matrix = camera;
    inverse_camera_matrix = camera.InversedFast();
}

void HostRenderer::ClearLog() { calls_.clear(); }

// The shared empty vector lets an unknown handle return a reference that stays valid. For a known
// buffer the reference follows later changes of its contents.
const std::vector<u8>& HostRenderer::BufferBytes(render::BufferHandle buffer) const {
    static const std::vector<u8> none;
    const auto found = buffers_.find(buffer);
    return found == buffers_.end() ? none : found->second.bytes;
}

// The switch is tested here, after the caller has built the arguments, so callers with costly
// arguments test log_on_ themselves, as UpdateTextureRegion does.
void HostRenderer::Log(const char* name, std::vector<RendererArgument> arguments) {
    if (log_on_) calls_.push_back({name, std::move(arguments), std::this_thread::get_id()});
}

void HostRenderer::Fault(std::string what) { faults_.push_back(std::move(what)); }

// The pointer stays good while other buffers are created, because map entries do not move. A null
// result has already been recorded as a fault, so callers just return.
HostRenderer::Buffer* HostRenderer::Find(render::BufferHandle buffer, const char* operation) {
    const auto found = buffers_.find(buffer);
    if (found != buffers_.end()) return &found->second;
    Fault(std::string(operation) + ": unknown buffer " + std::to_string(buffer));
    return nullptr;
}

// Bindings are set to null and not erased, so a later draw finds no texture in place of a dead
// pointer.
void HostRenderer::ForgetTexture(HostTexture* texture) {
    textures_.erase(std::remove(textures_.begin(), textures_.end(), texture), textures_.end());
    for (auto& [uniform, bound] : uniform_textures_) {
        if (bound == texture) bound = nullptr;
    }
}

// Slots 0 and 1 are the textured programs. The test against 0 matters before SetImmediatePrograms,
// when the empty slots would equal an unset program.
bool HostRenderer::IsTexturedProgram(render::ProgramHandle program) const {
    return program != 0 && (program == immediate_programs_[0] || program == immediate_programs_[1]);
}

u64 HostRenderer::GetBufferSize(render::BufferHandle buffer) {
    Log("GetBufferSize", {buffer});
    const Buffer* found = Find(buffer, "GetBufferSize");
    return found ? found->bytes.size() : 0;
}

void* HostRenderer::MapBuffer(render::BufferHandle buffer) {
    Log("MapBuffer", {buffer});
    Buffer* found = Find(buffer, "MapBuffer");
    if (!found) return nullptr;
    // Mapping twice is recorded but still yields the pointer, so the caller can go on.
    if (found->mapped) Fault("MapBuffer: buffer " + std::to_string(buffer) + " is already mapped");
    found->mapped = true;
    return found->bytes.data();
}

void HostRenderer::UnmapBuffer(render::BufferHandle buffer) {
    Log("UnmapBuffer", {buffer});
    Buffer* found = Find(buffer, "UnmapBuffer");
    if (!found) return;
    if (!found->mapped) Fault("UnmapBuffer: buffer " + std::to_string(buffer) + " is not mapped");
    found->mapped = false;
}

void HostRenderer::ResizeBuffer(render::BufferHandle buffer, u32 offset, u64 bytes, u32 kind,
                                u32 usage) {
    Log("ResizeBuffer", {buffer, u64{offset}, bytes, u64{kind}, u64{usage}});
    Buffer* found = Find(buffer, "ResizeBuffer");
    if (!found) return;
    if (found->mapped) Fault("ResizeBuffer: buffer " + std::to_string(buffer) + " is mapped");
    // The whole buffer is refilled, even at an unchanged size, and its storage may move. Pointers
    // from an earlier MapBuffer must not be used after this.
    found->bytes.assign(bytes, fresh_buffer_byte);
}

render::Texture* HostRenderer::NewTexture(const char* name) {
    Log("NewTexture", {std::string(name ? name : "")});
    auto* texture = new HostTexture(name ? name : "", this);
    // A plain pointer without ownership; ForgetTexture has to remove it when the texture goes
    // away.
    textures_.push_back(texture);
    return texture;
}

void HostRenderer::UploadTexture(render::Texture* texture, const void* pixels, u32 byte_count,
                                 u32 width, u32 height, bool mipmaps, bool compress, u32 levels,
                                 bool linear) {
    Log("UploadTexture", {Address(texture), pixels, u64{byte_count}, u64{width}, u64{height},
                          mipmaps, compress, u64{levels}, linear});
    if (!texture) return Fault("UploadTexture: no texture");
    auto* image = static_cast<HostTexture*>(texture);
    image->width = width;
    image->height = height;
    // Clearing first leaves texels at 0 where too little data is given. For a 2 x 2 texture and 12
    // bytes, three texels are copied and the fourth stays 0; bytes beyond the texture are ignored.
    image->pixels.assign(size_t{width} * height, 0u);
    if (pixels) {
        const size_t count = std::min<size_t>(byte_count / 4, image->pixels.size());
        std::memcpy(image->pixels.data(), pixels, count * 4);
    }
}

void HostRenderer::UpdateTextureRegion(render::Texture* texture, const u32* pixels,
                                       u32 element_count, u32 width, u32 height, u32 x, u32 y) {
    // Widened before multiplying, so a large region cannot wrap to a small count and pass the
    // check below.
    const u64 region_pixels = u64{width} * height;
    std::vector<u32> handed_over;
    // The log needs its own copy, since the caller may reuse the pixels after the call. It is made
    // only when the caller's count covers the region; otherwise the log gets an empty list.
    if (log_on_ && pixels && element_count >= region_pixels) {
        handed_over.assign(pixels, pixels + region_pixels);
    }
    Log("UpdateTextureRegion", {Address(texture), Address(pixels), u64{element_count}, u64{width},
                                u64{height}, u64{x}, u64{y}, std::move(handed_over)});
    if (!texture) return Fault("UpdateTextureRegion: no texture");
    auto* image = static_cast<HostTexture*>(texture);
    // The sums are made in 64 bits: x = 0xFFFFFFFF with width 2 would wrap to 1 in 32 bits and
    // look valid.
    if (u64{x} + width > image->width || u64{y} + height > image->height) {
        return Fault("UpdateTextureRegion: region outside the texture");
    }
    if (element_count < region_pixels) {
        return Fault("UpdateTextureRegion: fewer pixels than the region");
    }
    if (!pixels) return Fault("UpdateTextureRegion: no pixels");
    // Source rows are packed at the region's width, while target rows are the texture's width
    // apart. With x = 1, y = 2 and a texture 8 wide, the first row lands at texel 17.
    for (u32 row = 0; row < height; ++row) {
        std::memcpy(&image->pixels[size_t{y + row} * image->width + x],
                    pixels + size_t{row} * width, size_t{width} * 4);
    }
}

render::UniformHandle HostRenderer::GetUniform(const char* name) {
    Log("GetUniform", {std::string(name ? name : "")});
    // The size is read before the insertion, so new names get 1, 2, 3 and so on, and a known name
    // keeps its handle.
    const auto [at, added] = uniforms_.try_emplace(name ? name : "", uniforms_.size() + 1);
    return at->second;
}

void HostRenderer::SetUniformTexture(render::UniformHandle uniform, render::Texture* texture) {
    Log("SetUniformTexture", {uniform, Address(texture)});
    uniform_textures_[uniform] = texture;
}

void HostRenderer::SetFrameUniforms(f32 input_i, const u64& input_a, f32 input_g_low,
                                    const Color& current_color, bool input_h_is_zero,
                                    bool input_b_positive, const render::UniformRecord& input_d,
                                    f32 input_b, f32 input_c, u64 input_j) {
    Log("SetFrameUniforms", {input_i, input_a, input_g_low, current_color, input_h_is_zero,
                             input_b_positive, input_d, input_b, input_c, input_j});
    // Stays in force for all later draws until the next call.
    frame_color_ = current_color;
}

void HostRenderer::SetViewUniforms(const Matrix4& camera, f32 near_plane, f32 far_plane,
                                   f32 projection_11, f32 input_k) {
    Log("SetViewUniforms", {camera, near_plane, far_plane, projection_11, input_k});
}

void HostRenderer::SetTransformUniforms(const render::Matrix44& projection, const Matrix4& camera,
                                        const Matrix4& inverse_camera, const Matrix4& world,
                                        const Matrix4& inverse_world,
                                        const render::Matrix44& projection_again,
                                        const render::UniformRecord& input_e,
                                        const render::UniformRecord& input_f, u32 one) {
    // These matrices only reach the log. Rasterise takes projection_matrix, inverse_camera_matrix
    // and world_matrix from the renderer, so other values passed here do not change the picture.
    Log("SetTransformUniforms", {projection, camera, inverse_camera, world, inverse_world,
                                 projection_again, input_e, input_f, u64{one}});
}

void HostRenderer::SetBlendFunction(i32 function) {
    Log("SetBlendFunction", {i64{function}});
    state_.blend_function = function;
}

void HostRenderer::EnableBlending(bool enable) {
    Log("EnableBlending", {enable});
    state_.blending = enable;
}

void HostRenderer::SetStateSwitch1(bool on) {
    Log("SetStateSwitch1", {on});
    state_.switch1 = on;
}

void HostRenderer::SetStateSwitch0(bool on) {
    Log("SetStateSwitch0", {on});
    state_.switch0 = on;
}

void HostRenderer::SetDepthFunction(i32 first, i32 second) {
    Log("SetDepthFunction", {i64{first}, i64{second}});
    state_.depth_function[0] = first;
    state_.depth_function[1] = second;
}

void HostRenderer::EnableDepthTest(bool enable) {
    Log("EnableDepthTest", {enable});
    state_.depth_test = enable;
}

void HostRenderer::SetIndexBuffer(render::BufferHandle buffer) {
    Log("SetIndexBuffer", {buffer});
    // The handle is not checked until DrawIndexed looks it up.
    index_buffer_ = buffer;
}

void HostRenderer::SetVertexBuffer(render::BufferHandle buffer,
                                   const render::VertexLayout* layout) {
    Log("SetVertexBuffer", {buffer, Address(layout)});
    vertex_buffer_ = buffer;
    if (!layout) return Fault("SetVertexBuffer: no layout");
    // Copied, so the caller's layout need not outlive the call. Without a layout the new buffer is
    // bound but the previous layout stays.
    vertex_layout_ = *layout;
}

bool HostRenderer::SetProgram(render::ProgramHandle program) {
    Log("SetProgram", {program});
    // A refused program leaves the one bound before in place. Zero is refused explicitly because
    // unfilled slots hold 0.
    if (program == 0 || std::find(std::begin(immediate_programs_), std::end(immediate_programs_),
                                  program) == std::end(immediate_programs_)) {
        return false;
    }
    program_ = program;
    return true;
}

// Runs all checks before reading, so a faulty draw leaves the framebuffer untouched and does not
// reach Drawn.
void HostRenderer::DrawIndexed(u32 primitive, u32 index_count, bool indexed, u32 first) {
    Log("DrawIndexed", {u64{primitive}, u64{index_count}, indexed, u64{first}});
    const Buffer* index_buffer = Find(index_buffer_, "DrawIndexed");
    const Buffer* vertex_buffer = Find(vertex_buffer_, "DrawIndexed");
    if (!index_buffer || !vertex_buffer) return;
    if (index_buffer->mapped || vertex_buffer->mapped)
        return Fault("DrawIndexed: a bound buffer is mapped");
    // Indices are 16-bit, hence two bytes each.
    if (u64{index_count} * 2 > index_buffer->bytes.size()) {
        return Fault("DrawIndexed: " + std::to_string(index_count) +
                     " indices past the index buffer");
    }

    std::vector<u16> indices(index_count);
    if (index_count > 0)
        std::memcpy(indices.data(), index_buffer->bytes.data(), size_t{index_count} * 2);
    // The largest index decides how many vertices are needed: indices 0, 2, 5 need 6. Widening to
    // u32 lets index 65535 give 65536 and not 0.
    const u32 vertex_count =
        index_count == 0 ? 0 : u32{*std::max_element(indices.begin(), indices.end())} + 1;
    const u32 stride = vertex_layout_.stride;
    // With no indices the product is 0 and this cannot fail, so the subtraction in the message
    // never starts from 0.
    if (u64{vertex_count} * stride > vertex_buffer->bytes.size()) {
        return Fault("DrawIndexed: vertex " + std::to_string(vertex_count - 1) +
                     " past the vertex buffer");
    }
    // Only the picture and a watching renderer read the vertices.
    const bool watched = WatchesDraws();
    if (!rasterising_ && !watched) return;
    std::vector<DecodedVertex> vertices(vertex_count);
    for (u32 i = 0; i < vertex_count; ++i) {
        vertices[i] =
            DecodeVertex(vertex_layout_, vertex_buffer->bytes.data() + size_t{i} * stride);
    }

    // Handle 0 stands in while nobody has asked for "u_tex", as GetUniform does not give it out.
    const auto bound = uniform_textures_.find(uniforms_.count("u_tex") ? uniforms_.at("u_tex") : 0);
    const render::Texture* texture =
        IsTexturedProgram(program_) && bound != uniform_textures_.end() ? bound->second : nullptr;
    if (rasterising_)
        Rasterise(primitive, indices, vertices, static_cast<const HostTexture*>(texture));
    // Must follow Rasterise, because the vectors are moved away here.
    if (watched) Drawn(primitive, index_count, std::move(indices), std::move(vertices), texture);
}

void HostRenderer::Rasterise(u32 primitive, const std::vector<u16>& indices,
                             const std::vector<DecodedVertex>& vertices,
                             const HostTexture* texture) {
    if (framebuffer_.width() == 0 || framebuffer_.height() == 0 || indices.empty()) return;

    RasterState raster;
    raster.depth_test = state_.depth_test;
    raster.depth_function = ToDepthFunction(state_.depth_function[1]);
    raster.blending = state_.blending;
    raster.blend_function = state_.blend_function == render::renderer_code::blend_additive
                                ? BlendFunction::Additive
                                : BlendFunction::Alpha;
    if (texture) raster.texture = texture->View();

    // Combined once per draw; world_matrix applies to the vertex first, then the inverse camera.
    const Matrix4 to_view = inverse_camera_matrix * world_matrix;
    const f32(&p)[4][4] = projection_matrix.m;
    const f32 half_width = 0.5f * static_cast<f32>(framebuffer_.width());
    const f32 half_height = 0.5f * static_cast<f32>(framebuffer_.height());
    std::vector<RasterVertex> screen(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        const Vector3 v = vertices[i].position * to_view;
        const f32 clip[4] = {
            p[0][0] * v.x + p[0][1] * v.y + p[0][2] * v.z + p[0][3],
            p[1][0] * v.x + p[1][1] * v.y + p[1][2] * v.z + p[1][3],
            p[2][0] * v.x + p[2][1] * v.y + p[2][2] * v.z + p[2][3],
            p[3][0] * v.x + p[3][1] * v.y + p[3][2] * v.z + p[3][3],
        };
        // A vertex with too small a w keeps its default position, avoiding a division by zero or a
        // mirrored point. Its w is still stored, so the loop below can drop the primitives that
        // use it.
        RasterVertex& out = screen[i];
        out.w = clip[3];
        if (clip[3] > min_clip_w) {
            // Maps -1..1 to pixels, with y turned over so that up is towards 0. In a 640 x 480
            // framebuffer, x = 0.5 and y = 0.5 give 480 and 120.
            out.x = (clip[0] / clip[3] + 1.0f) * half_width;
            out.y = (1.0f - clip[1] / clip[3]) * half_height;
            out.z = clip[2] / clip[3];
        }
        out.color = Modulate(frame_color_, vertices[i].color);
        out.u = vertices[i].uv.x;
        out.v = vertices[i].uv.y;
    }

    // Every primitive code other than lines is drawn as separate triangles. Leftover indices are
    // ignored: 7 indices make two triangles.
    const size_t corners = primitive == render::renderer_code::lines ? 2 : 3;
    for (size_t first = 0; first + corners <= indices.size(); first += corners) {
        const RasterVertex* v[3] = {};
        bool in_front = true;
        for (size_t k = 0; k < corners; ++k) {
            // In range because DrawIndexed sized the vertices by the largest index.
            v[k] = &screen[indices[first + k]];
            in_front = in_front && v[k]->w > min_clip_w;
        }
        if (!in_front) continue;
        if (corners == 2) {
            framebuffer_.DrawLine(*v[0], *v[1], raster);
        } else {
            framebuffer_.DrawTriangle(*v[0], *v[1], *v[2], raster);
        }
    }
}

}  // namespace qx::host
