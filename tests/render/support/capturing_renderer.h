/*
 * Records what drawing code sends to a renderer so that a test can compare it afterwards. Callers
 * size and map a buffer and write into it; DrawIndexed then copies the index and vertex bytes,
 * together with the latest frame colour and world matrix, into a CapturedDraw. State setters and
 * draws append to one log, which keeps their relative order. The mutex covers the log and the
 * captured draws only, so buffer calls, uniforms and draws must not overlap between threads.
 */
#pragma once
// A renderer for tests of debug drawing: buffers in host memory, a log of the
// state calls in order, and a capture of every indexed draw with the world
// matrix and the colour that the frame uniforms carried at that moment.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "render/immediate_vertex.h"
#include "render/renderer.h"

namespace render_test {

using qx::Color;
using qx::f32;
using qx::i32;
using qx::Matrix4;
using qx::u16;
using qx::u32;
using qx::u64;
using qx::render::BufferHandle;
using qx::render::ImmediateVertex;

struct CapturedDraw {
    u32 primitive = 0;
    u32 index_count = 0;
    // The whole index buffer, which can hold more entries than index_count says were drawn.
    std::vector<u16> indices;
    std::vector<ImmediateVertex> vertices;  // the whole vertex buffer at the draw
    Matrix4 world;
    Color frame_color;
    std::thread::id thread;
};

class CapturingRenderer : public qx::render::Renderer {
public:
    // DrawIndexed reads these two handles whatever SetIndexBuffer and SetVertexBuffer were given,
    // so geometry stored under another handle is not captured.
    static constexpr BufferHandle index_buffer = 1;
    static constexpr BufferHandle vertex_buffer = 2;

    // Looking up an unknown handle creates an empty buffer, so its size is 0.
    u64 GetBufferSize(BufferHandle buffer) override { return buffers_[buffer].size(); }
    // The pointer goes straight into the vector and holds only until a ResizeBuffer of the same
    // handle moves the storage.
    void* MapBuffer(BufferHandle buffer) override { return buffers_[buffer].data(); }
    void UnmapBuffer(BufferHandle) override {}
    void ResizeBuffer(BufferHandle buffer, u32, u64 bytes, u32, u32) override {
        // Bytes up to the smaller of the two sizes survive, and added bytes are zero.
        buffers_[buffer].resize(bytes);
    }
    qx::render::Texture* NewTexture(const char*) override { return nullptr; }
    void UploadTexture(qx::render::Texture*, const void*, u32, u32, u32, bool, bool, u32,
                       bool) override {}
    void UpdateTextureRegion(qx::render::Texture*, const u32*, u32, u32, u32, u32, u32) override {}
    qx::render::UniformHandle GetUniform(const char*) override { return 0; }
    void SetUniformTexture(qx::render::UniformHandle, qx::render::Texture*) override {}
    void SetFrameUniforms(f32, const u64&, f32, const Color& current_color, bool, bool,
                          const qx::render::UniformRecord&, f32, f32, u64) override {
        // Only the colour is kept; it applies to each later draw until the next call replaces it.
        frame_color_ = current_color;
    }
    void SetViewUniforms(const Matrix4&, f32, f32, f32, f32) override {}
    void SetTransformUniforms(const qx::render::Matrix44&, const Matrix4&, const Matrix4&,
                              const Matrix4&, const Matrix4&, const qx::render::Matrix44&,
                              const qx::render::UniformRecord&, const qx::render::UniformRecord&,
                              u32) override {}
    void SetBlendFunction(i32 function) override { Log("SetBlendFunction(" + Str(function) + ")"); }
    void EnableBlending(bool on) override { Log("EnableBlending(" + Str(on) + ")"); }
    void SetStateSwitch1(bool on) override { Log("SetStateSwitch1(" + Str(on) + ")"); }
    void SetStateSwitch0(bool on) override { Log("SetStateSwitch0(" + Str(on) + ")"); }
    void SetDepthFunction(i32 first, i32 second) override {
        Log("SetDepthFunction(" + Str(first) + "," + Str(second) + ")");
    }
    void EnableDepthTest(bool on) override { Log("EnableDepthTest(" + Str(on) + ")"); }
    void SetIndexBuffer(BufferHandle) override {}
    void SetVertexBuffer(BufferHandle, const qx::render::VertexLayout*) override {}
    // The test chooses the answer through program_accepted, and the call leaves no trace in the
    // log.
    bool SetProgram(qx::render::ProgramHandle) override { return program_accepted; }
    void DrawIndexed(u32 primitive, u32 index_count, bool, u32) override {
        CapturedDraw draw;
        draw.primitive = primitive;
        draw.index_count = index_count;
        const std::vector<unsigned char>& index_bytes = buffers_[index_buffer];
        // The division rounds down, so trailing bytes that do not fill an index are dropped; the
        // vertices below are treated alike.
        draw.indices.resize(index_bytes.size() / sizeof(u16));
        std::memcpy(draw.indices.data(), index_bytes.data(), draw.indices.size() * sizeof(u16));
        const std::vector<unsigned char>& vertex_bytes = buffers_[vertex_buffer];
        draw.vertices.resize(vertex_bytes.size() / sizeof(ImmediateVertex));
        std::memcpy(draw.vertices.data(), vertex_bytes.data(),
                    draw.vertices.size() * sizeof(ImmediateVertex));
        draw.world = world_matrix;
        draw.frame_color = frame_color_;
        draw.thread = std::this_thread::get_id();
        // The copies are made before locking, and the draw and its log entry go in under one lock,
        // so a reader never finds one without the other.
        std::lock_guard<std::mutex> held(mutex_);
        draws_.push_back(std::move(draw));
        calls_.push_back("DrawIndexed");
    }

    // Safe to read from another thread once the drawing thread is known to be done.
    std::vector<std::string> StateCalls() const {
        std::lock_guard<std::mutex> held(mutex_);
        return calls_;
    }
    std::vector<CapturedDraw> Draws() const {
        std::lock_guard<std::mutex> held(mutex_);
        return draws_;
    }

    // A plain bool outside the mutex: set it before another thread starts drawing.
    bool program_accepted = true;

private:
    static std::string Str(i32 v) { return std::to_string(v); }
    // Needed beside the i32 overload, which would otherwise accept a bool and log 1 or 0.
    static std::string Str(bool v) { return v ? "true" : "false"; }
    void Log(std::string call) {
        std::lock_guard<std::mutex> held(mutex_);
        calls_.push_back(std::move(call));
    }

    // Mutable so that the const readers can lock it while they copy.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<CapturedDraw> draws_;
    // Adding a handle to a map does not move the other vectors, so pointers already mapped from
    // them stay valid.
    std::map<BufferHandle, std::vector<unsigned char>> buffers_;
    Color frame_color_;
};

}  // namespace render_test
