// The reference host's glyph canvas: colours, where AGG puts a glyph, clears
// that only refill what was drawn, and code points it must not draw.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/lib/host_glyph_canvas.h"
#include "render/font_engine.h"
#include "tests/render/font_test_support.h"

namespace {

using qx::u32;
using qx::host::AggGlyphCanvasBackend;
using qx::host::PackCanvasColor;
using qx::render::GlyphCanvas;

// The rectangle of pixels with any alpha: {x1, y1, x2, y2}, x2/y2 exclusive;
// all zero when nothing is covered.
struct Covered {
    u32 x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const Covered&) const = default;
};

// The box starts inside out, with its minimum at the canvas size and its maximum at 0, and each
// covered pixel widens it. One covered pixel at (3, 5) gives {3, 5, 4, 6}.
Covered CoveredBox(const AggGlyphCanvasBackend& canvas) {
    Covered box{canvas.width(), canvas.height(), 0, 0};
    for (u32 y = 0; y < canvas.height(); ++y) {
        for (u32 x = 0; x < canvas.width(); ++x) {
            // Alpha is the top byte, so faint edge pixels count as covered and transparent white
            // (0x00FFFFFF) does not.
            if (canvas.pixels()[y * canvas.width() + x] >> 24 == 0) continue;
            box.x1 = std::min(box.x1, x);
            box.y1 = std::min(box.y1, y);
            box.x2 = std::max(box.x2, x + 1);
            box.y2 = std::max(box.y2, y + 1);
        }
    }
    // A covered pixel makes x2 at least 1, so 0 means none was found. The inside-out start box
    // must not leak out, because it would not compare equal to an empty Covered.
    return box.x2 == 0 ? Covered{} : box;
}

// Compares whole pixels, alpha included, so a transparent pixel of another colour also fails.
bool AllPixels(const AggGlyphCanvasBackend& canvas, u32 pixel) {
    return std::all_of(canvas.pixels().begin(), canvas.pixels().end(),
                       [pixel](u32 p) { return p == pixel; });
}

class GlyphCanvasTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test draws with a font that
    // failed to load.
    void SetUp() override {
        engine_.SetSize(16.0f);
        ASSERT_TRUE(engine_.LoadFont(qx::test::sans_path, true));
    }

    // Members are destroyed in reverse order, so the services outlive the engine. The backends are
    // locals of the tests and therefore go before canvas_ does.
    qx::test::FontServices services_;
    qx::render::FontEngine engine_;
    GlyphCanvas canvas_;
};

TEST(GlyphCanvasColorTest, ChannelsArePackedRedLowAlphaHigh) {
    // The colour channels survive a zero alpha: they are not multiplied by it.
    EXPECT_EQ(PackCanvasColor(1, 1, 1, 0), 0x00FFFFFFu);
    EXPECT_EQ(PackCanvasColor(1, 0, 0, 1), 0xFF0000FFu);
    // Half of 255 is 127.5 and 0x80 is 128, so channels are rounded, not cut off.
    EXPECT_EQ(PackCanvasColor(0, 0, 1, 0.5f), 0x80FF0000u);
    EXPECT_EQ(PackCanvasColor(-1, 2, 0, 1), 0xFF00FF00u);  // clamped
}

TEST_F(GlyphCanvasTest, TheCanvasIsBoundToItsBackendForItsLife) {
    {
        AggGlyphCanvasBackend backend(canvas_, 40, 30);
        EXPECT_EQ(canvas_.backend, &backend);
        // The pitch counts pixels, not bytes: 40 per row, and 40 * 30 = 1200 in all.
        EXPECT_EQ(canvas_.pitch, 40);
        EXPECT_EQ(canvas_.pixels.count, 1200u);
        EXPECT_EQ(canvas_.pixels.data, backend.pixels().data());
        canvas_.Clear(1, 1, 1, 0);
        EXPECT_TRUE(AllPixels(backend, 0x00FFFFFF));
    }
    // The backend has just gone out of scope; the canvas outlives it and must not keep pointers
    // into its pixels.
    EXPECT_EQ(canvas_.backend, nullptr);
    EXPECT_EQ(canvas_.pixels.data, nullptr);
    EXPECT_EQ(canvas_.pixels.count, 0u);
}

TEST_F(GlyphCanvasTest, AGlyphDrawnAtMinusItsBoxCornerCoversExactlyItsBoxFromTheTopLeft) {
    AggGlyphCanvasBackend backend(canvas_, 64, 64);
    for (u32 code_point : {u32('A'), u32('g'), u32('j'), u32('.'), 0x141u}) {
        SCOPED_TRACE(code_point);
        const auto m = engine_.GetGlyphMetrics(code_point);
        // Clearing for each code point keeps the previous glyph out of the measured box.
        canvas_.Clear(1, 1, 1, 0);
        canvas_.SetFillColor(1, 1, 1, 1);
        // Moving by minus the corner puts the box at the origin. For example, a box from (1, -12)
        // to (11, 0) is drawn at (-1, 12) and must cover {0, 0, 10, 12}.
        canvas_.DrawGlyph(&engine_, code_point, float(-m.x1), float(-m.y1));
        EXPECT_EQ(CoveredBox(backend), (Covered{0, 0, u32(m.x2 - m.x1), u32(m.y2 - m.y1)}));
    }
}

TEST_F(GlyphCanvasTest, GlyphsTakeTheFillColour) {
    AggGlyphCanvasBackend backend(canvas_, 32, 32);
    canvas_.Clear(0, 0, 0, 0);
    canvas_.SetFillColor(1, 0, 0, 1);
    const auto m = engine_.GetGlyphMetrics('H');
    canvas_.DrawGlyph(&engine_, 'H', float(-m.x1), float(-m.y1));
    EXPECT_NE(std::find(backend.pixels().begin(), backend.pixels().end(), 0xFF0000FFu),
              backend.pixels().end());
    // Edge pixels may have partial alpha, so only green and blue are checked here; the search
    // above asks for one fully opaque red pixel.
    for (u32 pixel : backend.pixels()) EXPECT_EQ(pixel & 0x00FFFF00u, 0u) << std::hex << pixel;
}

TEST_F(GlyphCanvasTest, EveryClearLeavesOnlyTheClearColour) {
    AggGlyphCanvasBackend backend(canvas_, 64, 64);
    canvas_.Clear(1, 1, 1, 0);
    // Glyphs low on the canvas, then rows written from the start of the
    // pixels inside the glyph's rows, as the raster font compacts them.
    canvas_.SetFillColor(1, 1, 1, 1);
    canvas_.DrawGlyph(&engine_, 'W', 2.0f, 40.5f);
    canvas_.DrawGlyph(&engine_, 'g', 30.0f, 60.0f);
    // Fills the first three rows, 192 pixels, straight through the data pointer. No DrawGlyph call
    // covers this write, yet the next Clear has to remove it.
    std::fill_n(canvas_.pixels.data, 64 * 3, 0x12345678u);
    // Without this check the test would also pass if nothing had been drawn.
    ASSERT_FALSE(AllPixels(backend, 0x00FFFFFF));
    canvas_.Clear(1, 1, 1, 0);
    EXPECT_TRUE(AllPixels(backend, 0x00FFFFFF));

    // Another colour reaches every pixel.
    canvas_.Clear(0, 0, 0, 1);
    // Pixels that still held the old clear colour must change too, so refilling only what was
    // drawn is not enough once the colour differs.
    EXPECT_TRUE(AllPixels(backend, 0xFF000000));
}

TEST_F(GlyphCanvasTest, AGlyphWithoutPixelsDrawsNothingWhereverItIsPut) {
    AggGlyphCanvasBackend backend(canvas_, 32, 32);
    canvas_.Clear(1, 1, 1, 0);
    canvas_.SetFillColor(1, 1, 1, 1);
    for (float x : {0.0f, 5.0f, 31.0f}) canvas_.DrawGlyph(&engine_, ' ', x, 20.0f);
    EXPECT_TRUE(AllPixels(backend, 0x00FFFFFF));
}

TEST_F(GlyphCanvasTest, CodePointsAboveTheBasicPlaneDrawNothing) {
    // The glyph cache would answer U+10048 with 'H'.
    AggGlyphCanvasBackend backend(canvas_, 32, 32);
    canvas_.Clear(1, 1, 1, 0);
    canvas_.SetFillColor(1, 1, 1, 1);
    // 0x10048 cut to 16 bits is 0x48, which is 'H'.
    canvas_.DrawGlyph(&engine_, 0x10048, 2.0f, 20.0f);
    EXPECT_TRUE(AllPixels(backend, 0x00FFFFFF));
    // The same position and colour do show a real 'H', so the empty canvas above is due to the
    // code point alone.
    canvas_.DrawGlyph(&engine_, 'H', 2.0f, 20.0f);
    EXPECT_FALSE(AllPixels(backend, 0x00FFFFFF));
}

}  // namespace
