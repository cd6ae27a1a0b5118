// Glyph preparation of raster fonts: which code points are prepared, in what
// order, where they land in the pages and what reaches the page textures.
// Glyph sizes come from the installed font at run time.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "cstl/heap_allocator"
#include "cstl/support/allocation_failure.h"
#include "foundation/assert.h"
#include "host/lib/host_raster_font.h"
#include "host/lib/host_renderer.h"
#include "render/raster_font.h"
#include "render/render_system.h"
#include "tests/host/support/test_renderer.h"
#include "tests/render/font_test_support.h"
#include "tests/render/raster_font_test_support.h"

namespace {

using qx::f32;
using qx::i32;
using qx::shared_ptr;
using qx::u32;
using qx::host::HostTexture;
using qx::render::FontEngine;
using qx::render::RasterFont;
using qx::test::RecordingCanvas;
using qx::test::sans_path;
using qx::test::TextureNames;
using qx::test::TextureRegions;
using qx::test::TextureUploads;

// White with alpha 0, alpha being the top byte. It matches the colour the canvas is cleared to, so
// a page differs from a glyph's surroundings in nothing.
constexpr u32 page_clear = 0x00FFFFFF;

class RasterFontGlyphsTest : public ::testing::Test {
protected:
    RasterFontGlyphsTest() {
        renderer_.SetCallLog(true);
        // Page textures are made through the system's renderer, so this is what brings their calls
        // into the log that the tests read.
        render_system_.renderer = &renderer_;
    }

    // Size and hinting are fixed here because Metrics asks the engine for the same 16 pixels with
    // hinting; if the two differed, the expected boxes would belong to other glyphs.
    shared_ptr<RasterFont> MakeFont(u32 padding, u32 page_size, const char* path = sans_path) {
        qx::host::RasterFontSettings settings;
        settings.path = path;
        settings.size = 16.0f;
        settings.hinting = true;
        settings.padding = padding;
        settings.page_size = page_size;
        return qx::host::MakeRasterFont(settings);
    }

    // The glyph's box at the test fonts' size, from the font engine.
    FontEngine::GlyphMetrics Metrics(u32 code_point) {
        FontEngine& engine = render_system_.font_engine;
        // Loading and sizing change the shared engine. After this call it stands at the test font
        // and size 16, whatever it was set to before, and some tests rely on that.
        EXPECT_TRUE(engine.LoadFont(sans_path, true));
        engine.SetSize(16.0f);
        return engine.GetGlyphMetrics(code_point);
    }
    u32 Width(u32 code_point) {
        const auto m = Metrics(code_point);
        return u32(m.x2 - m.x1);
    }
    u32 Height(u32 code_point) {
        const auto m = Metrics(code_point);
        return u32(m.y2 - m.y1);
    }

    // Declared first, so the services are there before the renderer and the render system are
    // built and go away after them.
    qx::test::FontServices services_;
    qx::host::TestRenderer renderer_;
    qx::render::RenderSystem render_system_;
};

void ExpectUnplaced(const RasterFont& font, u32 code_point) {
    SCOPED_TRACE(code_point);
    const auto found = font.glyphs.find(code_point);
    // The record itself must exist: page -1 marks a code point that was tried and has no place,
    // while a missing record means it is still to be prepared.
    ASSERT_NE(found, font.glyphs.end());
    const RasterFont::Glyph& g = found->second;
    EXPECT_EQ(g.page, -1);
    EXPECT_EQ(g.x1, 0);
    EXPECT_EQ(g.y1, 0);
    EXPECT_EQ(g.x2, 0);
    EXPECT_EQ(g.y2, 0);
    // The advance is zero as well, although the engine knows the real one, so an unplaced glyph
    // takes no room in a line.
    EXPECT_EQ(g.advance_x, 0.0f);
    EXPECT_EQ(g.u_min, 0.0f);
    EXPECT_EQ(g.v_min, 0.0f);
    EXPECT_EQ(g.u_max, 0.0f);
    EXPECT_EQ(g.v_max, 0.0f);
}

TEST_F(RasterFontGlyphsTest, TextsWithoutNewGlyphsOnlyLoadAndSizeTheFont) {
    for (const char* text : {"abba", "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(text ? text : "(null)");
        auto font = MakeFont(1, 64);
        // Records planted by hand make both letters known, so the text has nothing left to prepare
        // and no page is needed.
        font->glyphs['a'] = RasterFont::Glyph{};
        font->glyphs['b'] = RasterFont::Glyph{};
        RecordingCanvas canvas(font->canvas);
        // A size no font here uses: the call must set 16 again even when there is nothing to draw.
        render_system_.font_engine.size = 7.0f;
        EXPECT_TRUE(font->EnsureGlyphs(&render_system_, text));
        EXPECT_EQ(render_system_.font_engine.size, 16.0f);
        EXPECT_EQ(render_system_.font_engine.engine.height(), 16.0);
        EXPECT_EQ(render_system_.font_engine.font_count, 1u);
        EXPECT_TRUE(canvas.calls.empty());
        EXPECT_EQ(font->glyphs.size(), 2u);
        EXPECT_TRUE(services_.Logged().empty());
        EXPECT_TRUE(TextureNames(renderer_).empty());
    }
    // One open for three fonts and three calls, since the engine keeps the font once it is loaded.
    EXPECT_EQ(services_.Opens(sans_path), 1);
}

TEST_F(RasterFontGlyphsTest, RepeatsAndLineFeedsAreListedButPreparedOnceOrNever) {
    auto font = MakeFont(1, 64);
    RecordingCanvas canvas(font->canvas);
    EXPECT_TRUE(font->EnsureGlyphs(&render_system_, "aa"));
    // The log below counts 2 glyphs for this text, because the list is made before the first a has
    // its record; the second finds the record and is passed over.
    EXPECT_EQ(canvas.Drawn(), std::vector<u32>{'a'});
    EXPECT_EQ(font->glyphs.size(), 1u);
    EXPECT_EQ(font->glyphs['a'].page, 0);

    // A line feed never gets a record, so every call lists it again.
    for (int call = 0; call < 2; ++call) {
        EXPECT_TRUE(font->EnsureGlyphs(&render_system_, "a\na"));
    }
    EXPECT_EQ(canvas.Drawn(), std::vector<u32>{'a'});
    // Asked with count, because operator[] would insert the very record whose absence is checked.
    EXPECT_EQ(font->glyphs.count('\n'), 0u);
    const std::string name = std::string("'") + sans_path + "'";
    EXPECT_EQ(services_.Logged(),
              (std::vector<std::string>{"debug: Preparing 2 glyphs for raster font " + name,
                                        "debug: Preparing 1 glyphs for raster font " + name,
                                        "debug: Preparing 1 glyphs for raster font " + name}));
    // The messages carry the path in their text and leave the details empty.
    for (qx::u32 i = 0; i < services_.log.queue.size(); ++i) {
        EXPECT_EQ(services_.log.queue[i].details.text(), nullptr);
    }
}

TEST_F(RasterFontGlyphsTest, EachGlyphIsDrawnOnAClearedCanvasWithItsBoxAtTheCorner) {
    auto font = MakeFont(1, 64);
    RecordingCanvas canvas(font->canvas);
    const auto m = Metrics('g');
    ASSERT_TRUE(font->EnsureGlyphs(&render_system_, "g"));
    // Three calls for one glyph. The clearing matters because the canvas is reused, and pixels of
    // the glyph before would otherwise be uploaded with this one.
    ASSERT_EQ(canvas.calls.size(), 3u);
    EXPECT_EQ(canvas.calls[0].what, "Clear");
    EXPECT_EQ(std::vector<f32>(
                  {canvas.calls[0].a, canvas.calls[0].b, canvas.calls[0].c, canvas.calls[0].d}),
              std::vector<f32>({1, 1, 1, 0}));
    EXPECT_EQ(canvas.calls[1].what, "SetFillColor");
    EXPECT_EQ(std::vector<f32>(
                  {canvas.calls[1].a, canvas.calls[1].b, canvas.calls[1].c, canvas.calls[1].d}),
              std::vector<f32>({1, 1, 1, 1}));
    EXPECT_EQ(canvas.calls[2].what, "DrawGlyph");
    // Drawing at minus the box's corner moves the box to the canvas origin: a box from (1, -9) is
    // drawn at (-1, 9), and its first pixel lands on (0, 0).
    EXPECT_EQ(canvas.calls[2].b, f32(-m.x1));
    EXPECT_EQ(canvas.calls[2].c, f32(-m.y1));

    // The box is tight: the first and last rows and columns all have coverage.
    const auto regions = TextureRegions(renderer_);
    ASSERT_EQ(regions.size(), 1u);
    const auto& region = regions[0];
    const u32 w = region.width, h = region.height;
    ASSERT_GT(w, 1u);
    ASSERT_GT(h, 1u);
    // The region's rows follow each other without gaps, w pixels apart, whatever the canvas pitch
    // is.
    auto alpha = [&](u32 x, u32 y) { return region.pixels[y * w + x] >> 24; };
    u32 top = 0, bottom = 0, left = 0, right = 0;
    for (u32 x = 0; x < w; ++x) top += alpha(x, 0), bottom += alpha(x, h - 1);
    for (u32 y = 0; y < h; ++y) left += alpha(0, y), right += alpha(w - 1, y);
    // A sum of zero on a side would mean that the box is larger than the shape or shifted against
    // it.
    EXPECT_GT(top, 0u);
    EXPECT_GT(bottom, 0u);
    EXPECT_GT(left, 0u);
    EXPECT_GT(right, 0u);
}

TEST_F(RasterFontGlyphsTest, TallestFirstWithEqualHeightsInReverseListOrder) {
    // x and z share the x-height, T and H the cap height; '.' is the lowest.
    ASSERT_EQ(Height('x'), Height('z'));
    ASSERT_EQ(Height('T'), Height('H'));
    ASSERT_GT(Height('T'), Height('x'));
    ASSERT_GT(Height('x'), Height('.'));
    auto font = MakeFont(1, 64);
    qx::vector<unsigned int> list;
    for (unsigned int c : {'x', 'T', '.', 'z', 'H'}) list.push_back(c);
    // Sorting asks the engine for heights and so needs the font loaded at its size; the Height
    // calls above have seen to that.
    font->SortGlyphsTallestFirst(&render_system_.font_engine, list);
    // Equal heights come out backwards: T stands before H in the list and after it here, and z
    // overtakes x in the same way. The order decides where glyphs land in the pages, so it is
    // fixed exactly.
    EXPECT_EQ(std::vector<unsigned int>(list.begin(), list.end()),
              (std::vector<unsigned int>{'H', 'T', 'z', 'x', '.'}));

    // And so they are drawn.
    RecordingCanvas canvas(font->canvas);
    ASSERT_TRUE(font->EnsureGlyphs(&render_system_, "xT.zH"));
    EXPECT_EQ(canvas.Drawn(), (std::vector<u32>{'H', 'T', 'z', 'x', '.'}));
}

// Allocation failures of one block size, and the assertions that report
// them as "function: condition" texts.
class FailingAllocations {
public:
    explicit FailingAllocations(std::size_t bytes)
        : refused_(bytes, std::numeric_limits<int>::max()) {}

    std::vector<std::string> Asserted() const {
        std::vector<std::string> texts;
        for (const qx::test::captured_assertion& assertion : capture_.assertions()) {
            texts.push_back(assertion.function + ": " + assertion.condition);
        }
        return texts;
    }

private:
    // Declared before the refusal, so that it is capturing from before the first refused block
    // until after the last.
    qx::test::assertion_capture capture_;
    qx::test::RefusedBlocks refused_;
};

TEST_F(RasterFontGlyphsTest, WithoutSortingArraysTheListKeepsItsOrder) {
    auto font = MakeFont(1, 64);
    qx::vector<unsigned int> list;
    // The list is filled before the refusal starts, so its own growth cannot be hit.
    for (unsigned int c : {'x', 'T', '.', 'z', 'H'}) list.push_back(c);
    {
        // Five entries of a height and a code point, 4 bytes each: a block of 40 bytes.
        FailingAllocations failing(5 * 8);
        font->SortGlyphsTallestFirst(&render_system_.font_engine, list);
        const std::vector<std::string> asserted = failing.Asserted();
        // Further assertions may follow the first, so the first alone is compared.
        ASSERT_FALSE(asserted.empty());
        EXPECT_EQ(asserted[0],
                  "qx::array<struct qx::ArraySort<unsigned int,unsigned int>::entry,struct "
                  "qx::DefaultHeapAllocator>::internal_alloc: p != nullptr");
    }
    EXPECT_EQ(std::vector<unsigned int>(list.begin(), list.end()),
              (std::vector<unsigned int>{'x', 'T', '.', 'z', 'H'}));
}

// A record that cannot be stored leaves its code point missing: the rest of
// the text is prepared, and the next text that has it prepares it.
TEST_F(RasterFontGlyphsTest, AGlyphWhoseRecordCannotBeStoredIsPreparedByTheNextText) {
    auto font = MakeFont(1, 64);
    RecordingCanvas canvas(font->canvas);
    {
        // H goes first (tallest) and is refused; the period gets its record.
        qx::test::RefusedBlocks refused(qx::test::NodeBytes<RasterFont::GlyphMap>(), 1);
        ASSERT_TRUE(font->EnsureGlyphs(&render_system_, "H."));
        EXPECT_EQ(refused.refused(), 1);
    }
    // H is missing from the drawn glyphs: without a record it is given up before it reaches the
    // canvas, and it takes no room in the page.
    EXPECT_EQ(canvas.Drawn(), std::vector<u32>{'.'});
    EXPECT_EQ(font->glyphs.count('H'), 0u);
    ASSERT_EQ(font->glyphs.count('.'), 1u);
    EXPECT_EQ(font->glyphs.at('.').page, 0);

    ASSERT_TRUE(font->EnsureGlyphs(&render_system_, "H."));
    // The recording runs on over both calls. The period is known by now, so H is the one addition.
    EXPECT_EQ(canvas.Drawn(), (std::vector<u32>{'.', 'H'}));
    ASSERT_EQ(font->glyphs.count('H'), 1u);
    EXPECT_EQ(font->glyphs.at('H').page, 0);  // beside the period, in the same page
    EXPECT_EQ(font->pages.size(), 1u);
}

TEST_F(RasterFontGlyphsTest, AFirstGlyphOpensAPageAndGoesInsideItsPaddedBlock) {
    // A 10 x 12 glyph in a page of 256 with a padding of 1: block {0, 0, 11, 13}.
    const auto m = Metrics('H');
    ASSERT_EQ(m.x2 - m.x1, 10);
    ASSERT_EQ(m.y2 - m.y1, 12);
    // Padding lies on all sides of the glyph: its pixels start at (1, 1), and the next free column
    // is 1 + 10 + 1 = 12.
    auto font = MakeFont(1, 256);
    ASSERT_TRUE(font->EnsureGlyphs(&render_system_, "H"));

    EXPECT_EQ(TextureNames(renderer_), std::vector<std::string>{"RasterFontPage"});
    ASSERT_EQ(font->pages.size(), 1u);
    ASSERT_EQ(renderer_.Textures().size(), 1u);
    HostTexture* page = renderer_.Textures()[0];
    EXPECT_EQ(font->pages[0].texture.get(), page);
    // The font's page holds the texture alone, so the texture goes when the page does.
    EXPECT_EQ(page->reference_count.load(), 1u);  // the page's (the renderer keeps a plain list)

    const auto uploads = TextureUploads(renderer_);
    ASSERT_EQ(uploads.size(), 1u);
    const auto& upload = uploads[0];
    EXPECT_EQ(upload.texture, page);
    EXPECT_TRUE(upload.had_pixels);
    // Four bytes for each of the 65536 pixels; the whole page is uploaded once, before the first
    // glyph is written into it.
    EXPECT_EQ(upload.byte_count, 256u * 256u * 4u);
    EXPECT_EQ(upload.width, 256u);
    EXPECT_EQ(upload.height, 256u);
    EXPECT_FALSE(upload.mipmaps);
    EXPECT_FALSE(upload.compress);
    EXPECT_EQ(upload.levels, 1u);
    EXPECT_TRUE(upload.linear);

    const auto regions = TextureRegions(renderer_);
    ASSERT_EQ(regions.size(), 1u);
    const auto& region = regions[0];
    EXPECT_EQ(region.texture, page);
    // The count passed is that of the whole canvas, not the 120 pixels of the glyph: it says how
    // much the source holds, and width and height say how much of it is used.
    EXPECT_EQ(region.element_count, font->canvas.pixels.count);
    EXPECT_EQ(region.width, 10u);
    EXPECT_EQ(region.height, 12u);
    EXPECT_EQ(region.x, 1u);
    EXPECT_EQ(region.y, 1u);
    EXPECT_EQ(region.pixels, qx::test::ReferenceGlyph(render_system_.font_engine, 'H'));

    // The page holds the glyph at (1, 1) and its initial pixels elsewhere.
    for (u32 y = 0; y < 256; ++y) {
        for (u32 x = 0; x < 256; ++x) {
            const bool inside = x >= 1 && x < 11 && y >= 1 && y < 13;
            // The region's rows are 10 pixels long, so page pixel (3, 2) is region pixel 1 x 10 +
            // 2 = 12.
            const u32 expected = inside ? region.pixels[(y - 1) * 10 + (x - 1)] : page_clear;
            ASSERT_EQ(qx::test::PixelAt(*page, x, y), expected) << x << ", " << y;
        }
    }

    const RasterFont::Glyph& g = font->glyphs['H'];
    EXPECT_EQ(g.page, 0);
    EXPECT_EQ(g.x1, m.x1);
    EXPECT_EQ(g.y1, m.y1);
    // The box is drawn with the padding on its right and lower sides, and the uvs match: from 1 to
    // 1 + 10 + 1 = 12 across and from 1 to 1 + 12 + 1 = 14 down. Box and uv range must grow
    // together, or the glyph would be stretched.
    EXPECT_EQ(g.x2, m.x2 + 1);
    EXPECT_EQ(g.y2, m.y2 + 1);
    EXPECT_EQ(g.advance_x, m.advance_x);
    EXPECT_EQ(g.advance_y, m.advance_y);
    EXPECT_EQ(g.u_min, 1.0f / 256.0f);
    EXPECT_EQ(g.v_min, 1.0f / 256.0f);
    EXPECT_EQ(g.u_max, 12.0f / 256.0f);
    EXPECT_EQ(g.v_max, 14.0f / 256.0f);
}

TEST_F(RasterFontGlyphsTest, AGlyphFitsAPageExactlyOrNotAtAll) {
    const u32 w = Width('W');
    ASSERT_GT(w, Height('W'));  // the width decides
    for (u32 padding : {0u, 2u}) {
        SCOPED_TRACE(padding);
        // The glyph with its padding on both sides. At this size the block ends exactly at the
        // page's edge, and one pixel less must refuse it.
        const u32 exact = w + 2 * padding;
        {
            // Wider than half the pitch: the compacted rows overlap their sources.
            auto font = MakeFont(padding, exact);
            ASSERT_TRUE(font->EnsureGlyphs(&render_system_, "W"));
            ASSERT_EQ(font->glyphs['W'].page, 0);
            // The right edge is padding + w + padding, which is the page size itself.
            EXPECT_EQ(font->glyphs['W'].u_max, 1.0f);
            const auto regions = TextureRegions(renderer_);
            // The renderer's log still has the regions of the earlier padding, so the newest one
            // is taken.
            ASSERT_FALSE(regions.empty());
            EXPECT_EQ(regions.back().x, padding);
            EXPECT_EQ(regions.back().pixels,
                      qx::test::ReferenceGlyph(render_system_.font_engine, 'W'));
        }
        // Both paddings share one renderer, so new pages are seen as a change in this number.
        const std::size_t pages_made = TextureNames(renderer_).size();
        auto font = MakeFont(padding, exact - 1);
        RecordingCanvas canvas(font->canvas);
        ASSERT_TRUE(font->EnsureGlyphs(&render_system_, "W"));
        ExpectUnplaced(*font, 'W');
        EXPECT_TRUE(font->pages.empty());
        EXPECT_EQ(TextureNames(renderer_).size(), pages_made);
        EXPECT_TRUE(canvas.Drawn().empty());
        // Known from now on: never tried again.
        const std::size_t logged = services_.Logged().size();
        ASSERT_TRUE(font->EnsureGlyphs(&render_system_, "W"));
        // An unplaced glyph has a record, so the second call finds nothing to list and logs no
        // message.
        EXPECT_EQ(services_.Logged().size(), logged);
    }
}

TEST_F(RasterFontGlyphsTest, AGlyphWithoutPixelsStillTakesItsPaddedBlock) {
    auto font = MakeFont(2, 64);
    const auto m = Metrics(' ');
    ASSERT_TRUE(font->EnsureGlyphs(&render_system_, " "));
    const RasterFont::Glyph& g = font->glyphs[' '];
    EXPECT_EQ(g.page, 0);
    EXPECT_EQ(g.x1, 0);
    EXPECT_EQ(g.y1, 0);
    // The box is empty, and the 2 is the padding alone. The uvs run from 2 to 2 + 0 + 2 = 4
    // accordingly.
    EXPECT_EQ(g.x2, 2);
    EXPECT_EQ(g.y2, 2);
    EXPECT_EQ(g.advance_x, m.advance_x);
    EXPECT_GT(g.advance_x, 0.0f);
    EXPECT_EQ(g.u_min, 2.0f / 64.0f);
    EXPECT_EQ(g.v_min, 2.0f / 64.0f);
    EXPECT_EQ(g.u_max, 4.0f / 64.0f);
    EXPECT_EQ(g.v_max, 4.0f / 64.0f);
    const auto regions = TextureRegions(renderer_);
    // A region is sent even for an empty glyph, with no width and no height, at the place its
    // block gives it.
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].width, 0u);
    EXPECT_EQ(regions[0].height, 0u);
    EXPECT_EQ(regions[0].x, 2u);
    EXPECT_EQ(regions[0].y, 2u);
}

TEST_F(RasterFontGlyphsTest, AGlyphThatNoPageHoldsOpensAnotherAndEarlierPagesStillTakeSmallOnes) {
    const u32 p = 1;
    // The page is as wide as the wider of the two letters with its padding, so neither W nor M
    // leaves room for another glyph beside it.
    const u32 side = std::max(Width('W'), Width('M')) + 2 * p;
    // W fills page 0 but for a strip below it: too low for M, high enough for '.'.
    ASSERT_GT(Height('W') + Height('M') + 4 * p, side);
    ASSERT_LE(Height('W') + Height('.') + 4 * p, side);
    auto font = MakeFont(p, side);
    // Three texts and not one, so that the glyphs are prepared as W, M and the period whatever
    // their heights are.
    for (const char* text : {"W", "M", "."}) ASSERT_TRUE(font->EnsureGlyphs(&render_system_, text));
    EXPECT_EQ(font->glyphs['W'].page, 0);
    EXPECT_EQ(font->glyphs['M'].page, 1);
    // The search starts from the first page again and does not stay with the newest one, so the
    // strip under W is still found.
    EXPECT_EQ(font->glyphs['.'].page, 0);
    EXPECT_EQ(font->pages.size(), 2u);
    EXPECT_EQ(TextureNames(renderer_).size(), 2u);
    const auto regions = TextureRegions(renderer_);
    const auto& textures = renderer_.Textures();
    ASSERT_EQ(regions.size(), 3u);
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(regions[0].texture, textures[0]);
    EXPECT_EQ(regions[1].texture, textures[1]);
    EXPECT_EQ(regions[2].texture, textures[0]);
    // W's block is its height and two paddings high; the period's own padding comes on top of
    // that.
    EXPECT_GE(regions[2].y, Height('W') + 2 * p + p);  // below W's block
    EXPECT_GE(font->glyphs['.'].v_min, f32(Height('W') + 3 * p) / f32(side));
}

TEST_F(RasterFontGlyphsTest, AGlyphTheCanvasCannotHoldStaysUnplaced) {
    const u32 w = Width('W');
    const u32 h = Height('W');
    const u32 side = 64;
    const struct {
        const char* name;
        qx::u16 pitch;
        u32 count;
        bool null_pixels;
    } cases[] = {
        {"no pixels", side, 0, true},
        {"rows narrower than the glyph", qx::u16(w - 1), side * side, false},
        {"too few rows", side, (h - 1) * side + w - 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto font = MakeFont(1, side);
        font->canvas.pitch = c.pitch;
        font->canvas.pixels.count = c.count;
        // Kept so that the array has its own block back before the font is destroyed.
        u32* pixels = font->canvas.pixels.data;
        if (c.null_pixels) font->canvas.pixels.data = nullptr;
        RecordingCanvas canvas(font->canvas);
        const std::size_t pages_made = TextureNames(renderer_).size();
        ASSERT_TRUE(font->EnsureGlyphs(&render_system_, "W"));
        // The canvas is checked before a page is looked for, so a glyph that cannot be drawn costs
        // no texture.
        ExpectUnplaced(*font, 'W');
        EXPECT_TRUE(canvas.Drawn().empty());
        EXPECT_EQ(TextureNames(renderer_).size(), pages_made);
        font->canvas.pixels.data = pixels;
    }
}

TEST_F(RasterFontGlyphsTest, APageWithoutATextureIsNotMade) {
    auto font = MakeFont(1, 64);
    // With no texture there is no page to search, and W ends up with an unplaced record.
    renderer_.SetNewTextureFails(true);
    ASSERT_TRUE(font->EnsureGlyphs(&render_system_, "W"));
    ExpectUnplaced(*font, 'W');
    EXPECT_TRUE(font->pages.empty());
    EXPECT_TRUE(TextureUploads(renderer_).empty());

    renderer_.SetNewTextureFails(false);
    RecordingCanvas canvas(font->canvas);
    ASSERT_TRUE(font->EnsureGlyphs(&render_system_, "WH"));
    // The renderer can make textures again, but W already has its record and is not tried a second
    // time; H opens the page.
    EXPECT_EQ(canvas.Drawn(), std::vector<u32>{'H'});
    ExpectUnplaced(*font, 'W');
    EXPECT_EQ(font->glyphs['H'].page, 0);
    EXPECT_EQ(font->pages.size(), 1u);
}

// The page list cannot grow: the texture made for the page goes again (its
// only reference was the one taken for the page), and nothing is uploaded.
TEST_F(RasterFontGlyphsTest, ATextureWhosePageCannotBeStoredIsReleased) {
    auto font = MakeFont(1, 64);
    {
        qx::test::assertion_capture assertions;
        // The empty page list asks for room for two pages at its first growth, and that one block
        // is refused.
        qx::test::RefusedBlocks refused(2 * sizeof(RasterFont::Page), 1);
        ASSERT_TRUE(font->EnsureGlyphs(&render_system_, "W"));
        EXPECT_EQ(refused.refused(), 1);
    }
    ExpectUnplaced(*font, 'W');
    EXPECT_TRUE(font->pages.empty());
    EXPECT_EQ(TextureNames(renderer_), std::vector<std::string>{"RasterFontPage"});  // it was made
    EXPECT_TRUE(renderer_.Textures().empty());                                       // and is gone
    EXPECT_TRUE(TextureUploads(renderer_).empty());
}

TEST_F(RasterFontGlyphsTest, APageSizeOfZeroFitsNothing) {
    auto font = MakeFont(0, 0);
    // Even the space, which needs no pixels and has no padding here, finds no place in a page of
    // size zero.
    ASSERT_TRUE(font->EnsureGlyphs(&render_system_, "W "));
    ExpectUnplaced(*font, 'W');
    ExpectUnplaced(*font, ' ');
    EXPECT_TRUE(TextureNames(renderer_).empty());
}

TEST_F(RasterFontGlyphsTest, APageWhosePixelsCannotBeHadIsUploadedEmptyAndStillUsed) {
    auto font = MakeFont(1, 64);
    {
        // One page of 64 x 64 pixels at 4 bytes is 16384 bytes. The font is made before this, so
        // its own buffers are not touched by the refusal.
        FailingAllocations failing(64 * 64 * 4);
        ASSERT_TRUE(font->EnsureGlyphs(&render_system_, "H"));
        EXPECT_EQ(failing.Asserted(),
                  std::vector<std::string>{
                      "qx::array<unsigned int,struct qx::DefaultHeapAllocator>::internal_alloc: "
                      "p != nullptr"});
    }
    const auto uploads = TextureUploads(renderer_);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_FALSE(uploads[0].had_pixels);
    EXPECT_EQ(uploads[0].byte_count, 0u);
    // The texture still gets its full size without initial pixels, so the glyph's region has
    // somewhere to go.
    EXPECT_EQ(uploads[0].width, 64u);
    EXPECT_EQ(font->glyphs['H'].page, 0);
    EXPECT_EQ(TextureRegions(renderer_).size(), 1u);
}

TEST_F(RasterFontGlyphsTest, AFontThatCannotBeLoadedPreparesNothing) {
    auto font = MakeFont(1, 64, "mem/missing.ttf");
    RecordingCanvas canvas(font->canvas);
    // False tells the caller that the font itself is missing; a glyph that finds no place still
    // gives true, as the tests above show.
    EXPECT_FALSE(font->EnsureGlyphs(&render_system_, "abc"));
    // The code points get no records, not even unplaced ones.
    EXPECT_TRUE(font->glyphs.empty());
    EXPECT_TRUE(canvas.calls.empty());
    EXPECT_TRUE(services_.Logged().empty());
}

TEST_F(RasterFontGlyphsTest, FontsSharingTheEngineEachGetTheirOwnSize) {
    auto small = MakeFont(1, 64);
    qx::host::RasterFontSettings settings;
    settings.path = sans_path;
    settings.size = 32.0f;
    auto large = qx::host::MakeRasterFont(settings);
    ASSERT_TRUE(small->EnsureGlyphs(&render_system_, "H"));
    ASSERT_TRUE(large->EnsureGlyphs(&render_system_, "H"));
    // The engine was left at size 32 by the large font, so this call gives the right M only if it
    // sets 16 again.
    ASSERT_TRUE(small->EnsureGlyphs(&render_system_, "M"));
    EXPECT_EQ(render_system_.font_engine.font_count, 1u);
    // The 1 is the padding that is part of the stored box. Height puts the engine back to size 16
    // before it measures.
    EXPECT_EQ(small->glyphs['H'].y2 - small->glyphs['H'].y1, i32(Height('H')) + 1);
    // Twice the size gives about twice the height; the 2 leaves room for hinting, which rounds
    // each size by itself. With a height of 12 the box must be higher than 22.
    EXPECT_GT(large->glyphs['H'].y2 - large->glyphs['H'].y1, 2 * i32(Height('H')) - 2);
    EXPECT_EQ(small->glyphs['M'].y2 - small->glyphs['M'].y1, i32(Height('M')) + 1);
}

}  // namespace
