#pragma once
// The reference host's renderer as tests drive it: switches that make
// SetProgram, NewTexture or MapBuffer fail, and, while the call log is on, a
// snapshot of what every draw read.
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/lib/host_renderer.h"

namespace qx::host {

// What a DrawIndexed read, with the state it drew in.
struct DrawSnapshot {
    u32 primitive = 0;  // 0 lines, 1 triangles
    u32 index_count = 0;
    std::vector<u16> indices;  // read from the bound index buffer
    // Vertices 0 to the largest index, read from the bound vertex buffer.
    std::vector<DecodedVertex> vertices;
    render::VertexLayout layout;  // a copy of the bound layout
    render::ProgramHandle program = 0;
    const void* texture = nullptr;  // what a textured program samples; null otherwise
    RenderState state;
    Matrix4 world;
    Color frame_color;  // the colour given to the last SetFrameUniforms
    std::thread::id thread;
};

class TestRenderer final : public HostRenderer {
public:
    using HostRenderer::HostRenderer;

    // A refused call is still logged; it changes nothing else.
    void SetProgramFails(bool fails) { program_fails_ = fails; }
    void SetNewTextureFails(bool fails) { new_texture_fails_ = fails; }
    // MapBuffer gives null for that buffer (0: for every buffer), which it
    // still counts as mapped.
    void SetMapFails(bool fails, render::BufferHandle buffer = 0) {
        map_fails_ = fails;
        map_fail_buffer_ = buffer;
    }

    // One for each draw whose buffers passed the checks while the call log
    // was on, oldest first.
    const std::vector<DrawSnapshot>& Draws() const { return draws_; }
    // Forgets the calls and the draws logged so far.
    void ClearLog() override;

    void* MapBuffer(render::BufferHandle buffer) override;
    render::Texture* NewTexture(const char* name) override;
    bool SetProgram(render::ProgramHandle program) override;

private:
    bool WatchesDraws() const override { return CallLogOn(); }
    void Drawn(u32 primitive, u32 index_count, std::vector<u16> indices,
               std::vector<DecodedVertex> vertices, const render::Texture* texture) override;

    bool program_fails_ = false;
    bool new_texture_fails_ = false;
    bool map_fails_ = false;
    render::BufferHandle map_fail_buffer_ = 0;
    std::vector<DrawSnapshot> draws_;
};

inline void TestRenderer::ClearLog() {
    HostRenderer::ClearLog();
    draws_.clear();
}

inline void* TestRenderer::MapBuffer(render::BufferHandle buffer) {
    void* bytes = HostRenderer::MapBuffer(buffer);
    if (map_fails_ && (map_fail_buffer_ == 0 || map_fail_buffer_ == buffer)) return nullptr;
    return bytes;
}

inline render::Texture* TestRenderer::NewTexture(const char* name) {
    if (!new_texture_fails_) return HostRenderer::NewTexture(name);
    Log("NewTexture", {std::string(name ? name : "")});
    return nullptr;
}

inline bool TestRenderer::SetProgram(render::ProgramHandle program) {
    if (!program_fails_) return HostRenderer::SetProgram(program);
    Log("SetProgram", {program});
    return false;
}

inline void TestRenderer::Drawn(u32 primitive, u32 index_count, std::vector<u16> indices,
                                std::vector<DecodedVertex> vertices,
                                const render::Texture* texture) {
    draws_.push_back({primitive, index_count, std::move(indices), std::move(vertices),
                      BoundLayout(), BoundProgram(), texture, State(), world_matrix, FrameColor(),
                      std::this_thread::get_id()});
}

}  // namespace qx::host
