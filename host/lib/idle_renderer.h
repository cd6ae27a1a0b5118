#pragma once
// A renderer that does nothing with what it is given: buffers are host memory
// kept from call to call (so immediate drawing can fill them), every program
// is accepted and every other operation is empty. Benchmarks draw into it
// for a figure without the cost of a real renderer; tests derive from it and
// override the operations they watch.
#include <map>
#include <vector>

#include "render/renderer.h"

namespace qx::host {

class IdleRenderer : public render::Renderer {
public:
    u64 GetBufferSize(render::BufferHandle buffer) override { return buffers_[buffer].size(); }
    void* MapBuffer(render::BufferHandle buffer) override { return buffers_[buffer].data(); }
    void UnmapBuffer(render::BufferHandle) override {}
    void ResizeBuffer(render::BufferHandle buffer, u32, u64 bytes, u32, u32) override {
        buffers_[buffer].resize(bytes);
    }
    render::Texture* NewTexture(const char*) override { return nullptr; }
    void UploadTexture(render::Texture*, const void*, u32, u32, u32, bool, bool, u32,
                       bool) override {}
    void UpdateTextureRegion(render::Texture*, const u32*, u32, u32, u32, u32, u32) override {}
    render::UniformHandle GetUniform(const char*) override { return 0; }
    void SetUniformTexture(render::UniformHandle, render::Texture*) override {}
    void SetFrameUniforms(f32, const u64&, f32, const Color&, bool, bool,
                          const render::UniformRecord&, f32, f32, u64) override {}
    void SetViewUniforms(const Matrix4&, f32, f32, f32, f32) override {}
    void SetTransformUniforms(const render::Matrix44&, const Matrix4&, const Matrix4&,
                              const Matrix4&, const Matrix4&, const render::Matrix44&,
                              const render::UniformRecord&, const render::UniformRecord&,
                              u32) override {}
    void SetBlendFunction(i32) override {}
    void EnableBlending(bool) override {}
    void SetStateSwitch1(bool) override {}
    void SetStateSwitch0(bool) override {}
    void SetDepthFunction(i32, i32) override {}
    void EnableDepthTest(bool) override {}
    void SetIndexBuffer(render::BufferHandle) override {}
    void SetVertexBuffer(render::BufferHandle, const render::VertexLayout*) override {}
    bool SetProgram(render::ProgramHandle) override { return true; }
    void DrawIndexed(u32, u32, bool, u32) override {}

protected:
    // The bytes of each buffer, as immediate drawing last wrote them.
    std::vector<unsigned char>& BufferBytes(render::BufferHandle buffer) {
        return buffers_[buffer];
    }

private:
    std::map<render::BufferHandle, std::vector<unsigned char>> buffers_;
};

}  // namespace qx::host
