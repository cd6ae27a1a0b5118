#pragma once
// The reference host's renderer: every operation of qx::render::Renderer over
// buffers and textures in host memory, drawn by a software rasteriser into an
// RGBA framebuffer. For tests it can record every call (with its arguments and
// thread), and it collects misuse (a buffer mapped twice, a draw past the end
// of a buffer, a texture region outside its texture) as faults instead of
// stopping. A derived renderer can watch what each draw reads (see Drawn).
//
// Meaning of the constant arguments: SetDepthFunction's second value is the
// comparison (0 never, 1 less, 2 equal, 3 less or equal, 4 greater, 5 not
// equal, 6 greater or equal, 7 always), its first value is only recorded;
// SetBlendFunction 0 blends by alpha and 1 adds; the two state switches and
// the uniform inputs are only recorded. Depth test and blending start off.
//
// A vertex goes through projection_matrix x inverse_camera_matrix x
// world_matrix to clip space and, divided by w, to the framebuffer (x to the
// right, y up, depth 0 to 1); a primitive with a vertex at or behind w = 0 is
// not drawn. Fragment colour = the colour given to SetFrameUniforms x vertex
// colour, times the nearest texel of the "u_tex" texture for the two textured
// immediate programs. Textures given to this renderer must be HostTextures.
//
// Like a GPU renderer it is used by one thread at a time, and so is its
// rasterising switch.
#include <map>
#include <string>
#include <vector>

#include "host/lib/host_render_log.h"
#include "host/lib/host_render_texture.h"
#include "host/lib/software_rasteriser.h"
#include "render/renderer.h"

namespace qx::host {

class HostRenderer : public render::Renderer {
public:
    // Draws are rasterised into a framebuffer of this size (0 x 0: none).
    explicit HostRenderer(u32 framebuffer_width = 0, u32 framebuffer_height = 0);
    // Textures that outlive the renderer stay valid; they just leave no trace.
    ~HostRenderer() override;
    HostRenderer(const HostRenderer&) = delete;
    HostRenderer& operator=(const HostRenderer&) = delete;

    // Set-up by the host.
    render::BufferHandle CreateBuffer();  // a new buffer of 0 bytes
    // In the render system's order: textured and coloured, textured,
    // coloured, plain. SetProgram accepts these four only.
    void SetImmediatePrograms(const render::ProgramHandle (&programs)[4]);
    // camera_matrix = camera, inverse_camera_matrix = its inverse.
    void SetCamera(const Matrix4& camera);

    // Switches for tests.
    void SetCallLog(bool on) { log_on_ = on; }
    bool CallLogOn() const { return log_on_; }
    // Off: DrawIndexed still checks and logs each draw but leaves the
    // framebuffer alone, for a host that keeps the picture of some frames
    // only; it then reads no vertices unless a derived renderer watches the
    // draws. On from the start.
    void SetRasterising(bool on) { rasterising_ = on; }
    bool Rasterising() const { return rasterising_; }

    // What tests read.
    const std::vector<RendererCall>& Calls() const { return calls_; }
    // Forgets the calls logged so far.
    virtual void ClearLog();
    const std::vector<std::string>& Faults() const { return faults_; }
    // The bytes of a buffer (empty for an unknown handle).
    const std::vector<u8>& BufferBytes(render::BufferHandle buffer) const;
    // Textures made by NewTexture that are still alive, oldest first.
    const std::vector<HostTexture*>& Textures() const { return textures_; }
    const RenderState& State() const { return state_; }
    render::ProgramHandle BoundProgram() const { return program_; }
    SoftwareRasteriser& Framebuffer() { return framebuffer_; }
    const SoftwareRasteriser& Framebuffer() const { return framebuffer_; }

    // qx::render::Renderer.
    u64 GetBufferSize(render::BufferHandle buffer) override;
    void* MapBuffer(render::BufferHandle buffer) override;
    void UnmapBuffer(render::BufferHandle buffer) override;
    void ResizeBuffer(render::BufferHandle buffer, u32 offset, u64 bytes, u32 kind,
                      u32 usage) override;
    render::Texture* NewTexture(const char* name) override;
    void UploadTexture(render::Texture* texture, const void* pixels, u32 byte_count, u32 width,
                       u32 height, bool mipmaps, bool compress, u32 levels, bool linear) override;
    void UpdateTextureRegion(render::Texture* texture, const u32* pixels, u32 element_count,
                             u32 width, u32 height, u32 x, u32 y) override;
    render::UniformHandle GetUniform(const char* name) override;
    void SetUniformTexture(render::UniformHandle uniform, render::Texture* texture) override;
    void SetFrameUniforms(f32 input_i, const u64& input_a, f32 input_g_low,
                          const Color& current_color, bool input_h_is_zero, bool input_b_positive,
                          const render::UniformRecord& input_d, f32 input_b, f32 input_c,
                          u64 input_j) override;
    void SetViewUniforms(const Matrix4& camera, f32 near_plane, f32 far_plane, f32 projection_11,
                         f32 input_k) override;
    void SetTransformUniforms(const render::Matrix44& projection, const Matrix4& camera,
                              const Matrix4& inverse_camera, const Matrix4& world,
                              const Matrix4& inverse_world,
                              const render::Matrix44& projection_again,
                              const render::UniformRecord& input_e,
                              const render::UniformRecord& input_f, u32 one) override;
    void SetBlendFunction(i32 function) override;
    void EnableBlending(bool enable) override;
    void SetStateSwitch1(bool on) override;
    void SetStateSwitch0(bool on) override;
    void SetDepthFunction(i32 first, i32 second) override;
    void EnableDepthTest(bool enable) override;
    void SetIndexBuffer(render::BufferHandle buffer) override;
    void SetVertexBuffer(render::BufferHandle buffer, const render::VertexLayout* layout) override;
    bool SetProgram(render::ProgramHandle program) override;
    void DrawIndexed(u32 primitive, u32 index_count, bool indexed, u32 first) override;

protected:
    // True makes DrawIndexed read the vertices of every draw whose buffers
    // pass the checks, rasterised or not, and hand what it read to Drawn.
    virtual bool WatchesDraws() const { return false; }
    // After the draw is rasterised (if it is): the indices read from the
    // bound index buffer, vertices 0 to the largest index read through the
    // bound layout, and the texture a textured program samples (null
    // otherwise).
    virtual void Drawn(u32 /*primitive*/, u32 /*index_count*/, std::vector<u16> /*indices*/,
                       std::vector<DecodedVertex> /*vertices*/,
                       const render::Texture* /*texture*/) {}

    // Records a call in the call log while it is on.
    void Log(const char* name, std::vector<RendererArgument> arguments);
    const render::VertexLayout& BoundLayout() const { return vertex_layout_; }
    // The colour given to the last SetFrameUniforms.
    const Color& FrameColor() const { return frame_color_; }

private:
    friend class HostTexture;
    struct Buffer {
        std::vector<u8> bytes;
        bool mapped = false;
    };

    void Fault(std::string what);
    Buffer* Find(render::BufferHandle buffer, const char* operation);
    void ForgetTexture(HostTexture* texture);
    bool IsTexturedProgram(render::ProgramHandle program) const;
    void Rasterise(u32 primitive, const std::vector<u16>& indices,
                   const std::vector<DecodedVertex>& vertices, const HostTexture* texture);

    SoftwareRasteriser framebuffer_;
    std::map<render::BufferHandle, Buffer> buffers_;
    render::BufferHandle next_buffer_ = 0x100;
    std::vector<HostTexture*> textures_;
    std::map<std::string, render::UniformHandle> uniforms_;
    std::map<render::UniformHandle, render::Texture*> uniform_textures_;
    render::ProgramHandle immediate_programs_[4] = {};
    render::ProgramHandle program_ = 0;
    render::BufferHandle index_buffer_ = 0;
    render::BufferHandle vertex_buffer_ = 0;
    render::VertexLayout vertex_layout_;
    RenderState state_;
    Color frame_color_{1.0f, 1.0f, 1.0f, 1.0f};

    bool log_on_ = false;
    bool rasterising_ = true;
    std::vector<RendererCall> calls_;
    std::vector<std::string> faults_;
};

}  // namespace qx::host
