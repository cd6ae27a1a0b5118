#pragma once
// What the raster-font tests share: what the host renderer's call log holds
// of the page textures, and a canvas backend that records its calls before
// drawing with the host's AGG backend.
#include <cstddef>
#include <string>
#include <vector>

#include "cstl/heap_allocator"

#include "foundation/shared_object.h"
#include "host/lib/host_glyph_canvas.h"
#include "host/lib/host_renderer.h"
#include "render/font_engine.h"
#include "render/glyph_canvas.h"

namespace qx::test {

// What the host renderer's call log tells of the page textures: the names
// asked of NewTexture (refused ones too), the uploads and the regions, in order.
struct TextureUpload {
    const void* texture;
    bool had_pixels;
    u32 byte_count, width, height;
    bool mipmaps, compress;
    u32 levels;
    bool linear;
};
struct TextureRegion {
    const void* texture;
    u32 element_count, width, height, x, y;
    std::vector<u32> pixels;  // the width x height run handed over
};

inline u32 U32Arg(const host::RendererCall& call, size_t index) {
    return static_cast<u32>(call.Arg<u64>(index));
}

inline std::vector<std::string> TextureNames(const host::HostRenderer& renderer) {
    std::vector<std::string> names;
    for (const host::RendererCall& call : renderer.Calls()) {
        if (call.name == "NewTexture") names.push_back(call.Arg<std::string>(0));
    }
    return names;
}

inline std::vector<TextureUpload> TextureUploads(const host::HostRenderer& renderer) {
    std::vector<TextureUpload> uploads;
    for (const host::RendererCall& call : renderer.Calls()) {
        if (call.name != "UploadTexture") continue;
        uploads.push_back({call.Arg<const void*>(0), call.Arg<const void*>(1) != nullptr,
                           U32Arg(call, 2), U32Arg(call, 3), U32Arg(call, 4), call.Arg<bool>(5),
                           call.Arg<bool>(6), U32Arg(call, 7), call.Arg<bool>(8)});
    }
    return uploads;
}

inline std::vector<TextureRegion> TextureRegions(const host::HostRenderer& renderer) {
    std::vector<TextureRegion> regions;
    for (const host::RendererCall& call : renderer.Calls()) {
        if (call.name != "UpdateTextureRegion") continue;
        regions.push_back({call.Arg<const void*>(0), U32Arg(call, 2), U32Arg(call, 3),
                           U32Arg(call, 4), U32Arg(call, 5), U32Arg(call, 6),
                           call.Arg<std::vector<u32>>(7)});
    }
    return regions;
}

inline u32 PixelAt(const host::HostTexture& texture, u32 x, u32 y) {
    return texture.pixels[std::size_t{y} * texture.width + x];
}

// Takes the canvas's backend, records every call in order and passes it on.
class RecordingCanvas final : public render::GlyphCanvasBackend {
public:
    struct Call {
        std::string what;                // "Clear", "SetFillColor" or "DrawGlyph"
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
