#pragma once
// What the raster-font tests share: a renderer that keeps the page textures'
// pixels and records their uploads, and a canvas backend that records its
// calls before drawing with the host's AGG backend.
#include <cstddef>
#include <string>
#include <vector>

#include "cstl/heap_allocator"

#include "foundation/shared_object.h"
#include "host/lib/host_glyph_canvas.h"
#include "render/font_engine.h"
#include "render/glyph_canvas.h"
#include "render/renderer.h"

namespace qx::test {

class PageTexture final : public render::Texture {
public:
    std::string name;
    u32 width = 0;
    u32 height = 0;
    std::vector<u32> pixels;  // rebuilt from the uploads, row by row

    u32 At(u32 x, u32 y) const { return pixels[std::size_t{y} * width + x]; }
};

// Only the texture operations do anything; the rest answer nothing.
class TextureRecorder final : public render::Renderer {
public:
    struct Upload {
        PageTexture* texture;
        bool had_pixels;
        u32 byte_count, width, height;
        bool mipmaps, compress;
        u32 levels;
        bool linear;
    };
    struct Region {
        PageTexture* texture;
        u32 element_count, width, height, x, y;
        std::vector<u32> pixels;  // the width x height run handed over
    };

    render::Texture* NewTexture(const char* name) override {
        names.push_back(name ? name : "(null)");
        if (fail_new_texture) return nullptr;
        auto* texture = new PageTexture;
        texture->name = name ? name : "";
        textures.emplace_back(texture);  // ours, so that tests can look after the font is gone
        return texture;
    }
    void UploadTexture(render::Texture* texture, const void* pixels, u32 byte_count, u32 width,
                       u32 height, bool mipmaps, bool compress, u32 levels, bool linear) override {
        auto* page = static_cast<PageTexture*>(texture);
        uploads.push_back({page, pixels != nullptr, byte_count, width, height, mipmaps, compress,
                           levels, linear});
        page->width = width;
        page->height = height;
        page->pixels.assign(std::size_t{width} * height, 0xDEADBEEF);
        if (pixels && byte_count >= page->pixels.size() * 4) {
            const u32* source = static_cast<const u32*>(pixels);
            page->pixels.assign(source, source + page->pixels.size());
        }
    }
    void UpdateTextureRegion(render::Texture* texture, const u32* pixels, u32 element_count,
                             u32 width, u32 height, u32 x, u32 y) override {
        auto* page = static_cast<PageTexture*>(texture);
        Region region{page, element_count, width, height, x, y, {}};
        region.pixels.assign(pixels, pixels + std::size_t{width} * height);
        for (u32 row = 0; row < height; ++row) {
            for (u32 column = 0; column < width; ++column) {
                page->pixels[std::size_t{y + row} * page->width + x + column] =
                    pixels[std::size_t{row} * width + column];
            }
        }
        regions.push_back(std::move(region));
    }

    u64 GetBufferSize(render::BufferHandle) override { return 0; }
    void* MapBuffer(render::BufferHandle) override { return nullptr; }
    void UnmapBuffer(render::BufferHandle) override {}
    void ResizeBuffer(render::BufferHandle, u32, u64, u32, u32) override {}
    render::UniformHandle GetUniform(const char*) override { return {}; }
    void SetUniformTexture(render::UniformHandle, render::Texture*) override {}
    void SetFrameUniforms(f32, const u64&, f32, const Color&, bool, bool,
                          const render::UniformRecord&, f32, f32, u64) override {}
    void SetViewUniforms(const Matrix4&, f32, f32, f32, f32) override {}
    void SetTransformUniforms(const render::Matrix44&, const Matrix4&, const Matrix4&,
                              const Matrix4&, const Matrix4&, const render::Matrix44&,
                              const render::UniformRecord&,
                              const render::UniformRecord&, u32) override {}
    void SetBlendFunction(i32) override {}
    void EnableBlending(bool) override {}
    void SetStateSwitch1(bool) override {}
    void SetStateSwitch0(bool) override {}
    void SetDepthFunction(i32, i32) override {}
    void EnableDepthTest(bool) override {}
    void SetIndexBuffer(render::BufferHandle) override {}
    void SetVertexBuffer(render::BufferHandle, const render::VertexLayout*) override {}
    bool SetProgram(render::ProgramHandle) override { return false; }
    void DrawIndexed(u32, u32, bool, u32) override {}

    bool fail_new_texture = false;
    std::vector<std::string> names;
    std::vector<shared_ptr<PageTexture>> textures;
    std::vector<Upload> uploads;
    std::vector<Region> regions;
};

// Takes the canvas's backend, records every call in order and passes it on.
class RecordingCanvas final : public render::GlyphCanvasBackend {
public:
    struct Call {
        std::string what;  // "Clear", "SetFillColor" or "DrawGlyph"
        f32 a = 0, b = 0, c = 0, d = 0;  // colour, or (code point, x, y) of DrawGlyph
    };

    explicit RecordingCanvas(render::GlyphCanvas& canvas)
        : canvas_(canvas), inner_(canvas.backend) {
        canvas_.backend = this;
    }
    ~RecordingCanvas() override { canvas_.backend = inner_; }
    RecordingCanvas(const RecordingCanvas&) = delete;
    RecordingCanvas& operator=(const RecordingCanvas&) = delete;

    void Clear(f32 r, f32 g, f32 b, f32 a) override {
        calls.push_back({"Clear", r, g, b, a});
        inner_->Clear(r, g, b, a);
    }
    void SetFillColor(f32 r, f32 g, f32 b, f32 a) override {
        calls.push_back({"SetFillColor", r, g, b, a});
        inner_->SetFillColor(r, g, b, a);
    }
    void DrawGlyph(render::FontEngine* engine, u32 code_point, f32 x, f32 y) override {
        calls.push_back({"DrawGlyph", f32(code_point), x, y, 0});
        inner_->DrawGlyph(engine, code_point, x, y);
    }

    // The code points drawn, in order.
    std::vector<u32> Drawn() const {
        std::vector<u32> drawn;
        for (const Call& call : calls) {
            if (call.what == "DrawGlyph") drawn.push_back(u32(call.a));
        }
        return drawn;
    }

    std::vector<Call> calls;

private:
    render::GlyphCanvas& canvas_;
    render::GlyphCanvasBackend* inner_;
};

// The glyph as the host's canvas draws it with its box's top left corner at
// (0, 0): w x h pixels, row by row. The engine's current font and size apply.
inline std::vector<u32> ReferenceGlyph(render::FontEngine& engine, u32 code_point) {
    const render::FontEngine::GlyphMetrics m = engine.GetGlyphMetrics(code_point);
    const u32 w = u32(m.x2 - m.x1);
    const u32 h = u32(m.y2 - m.y1);
    render::GlyphCanvas canvas;
    host::AggGlyphCanvasBackend backend(canvas, w == 0 ? 1 : w, h == 0 ? 1 : h);
    backend.Clear(1, 1, 1, 0);
    backend.SetFillColor(1, 1, 1, 1);
    backend.DrawGlyph(&engine, code_point, f32(-m.x1), f32(-m.y1));
    std::vector<u32> pixels(backend.pixels().begin(), backend.pixels().end());
    pixels.resize(std::size_t{w} * h);
    return pixels;
}

// Refuses the next `count` engine-heap allocations of exactly `bytes` while it
// lives, letting every other one through.
class RefusedBlocks {
public:
    RefusedBlocks(std::size_t bytes, int count)
        : previous_(testing::set_allocation_failure_hook(&Refuse)) {
        State() = {bytes, count, 0};
    }
    ~RefusedBlocks() { testing::set_allocation_failure_hook(previous_); }
    RefusedBlocks(const RefusedBlocks&) = delete;
    RefusedBlocks& operator=(const RefusedBlocks&) = delete;
    int refused() const { return State().refused; }

private:
    struct Counts {
        std::size_t bytes;
        int left;
        int refused;
    };
    static Counts& State() {
        static Counts counts;
        return counts;
    }
    static bool Refuse(std::size_t bytes) {
        Counts& s = State();
        if (bytes != s.bytes || s.left == 0) return false;
        --s.left;
        ++s.refused;
        return true;
    }
    testing::allocation_failure_hook previous_;
};

// The block size one new key of a map on the engine heap asks for.
template <typename Map>
std::size_t NodeBytes() {
    static std::size_t last = 0;
    const auto previous = testing::set_allocation_failure_hook([](std::size_t bytes) {
        last = bytes;
        return false;
    });
    Map map;
    map.try_emplace(typename Map::key_type{});
    testing::set_allocation_failure_hook(previous);
    return last;
}

}  // namespace qx::test
