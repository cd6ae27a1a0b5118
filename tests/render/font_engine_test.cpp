// The render system's font engine: font files through the host file system,
// sizes, glyph boxes and kerning, checked against FreeType itself.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "render/font_engine.h"
#include "tests/render/font_test_support.h"
#include "tests/render/freetype_oracle.h"

namespace {

using qx::f32;
using qx::render::FontEngine;
using qx::test::FreeTypeFace;
using qx::test::mono_path;
using qx::test::sans_path;
using Behaviour = qx::host::MemoryFileDriver::Behaviour;

// Each test gets its own file services and its own engine, so entry counts and open counts start
// at zero. Tests look past the engine's methods into its fonts, size and inner engine, because
// whether a file was read again or a size passed on cannot be seen from return values alone.
class FontEngineTest : public ::testing::Test {
protected:
    // InstalledFont gives an empty string when a file cannot be read. A fatal failure in SetUp
    // keeps the test body from running, so a missing font shows up as this message and not as a
    // string of metric mismatches.
    void SetUp() override {
        ASSERT_FALSE(qx::test::SansBytes().empty()) << "DejaVuSans.ttf is not installed";
        ASSERT_FALSE(qx::test::MonoBytes().empty()) << "DejaVuSansMono.ttf is not installed";
    }

    // A font loaded at a size, ready for metrics.
    void Load(const char* path, f32 pixels, bool hinting = true) {
        // The size comes first because LoadFont applies the stored one. The assertion below
        // returns from this helper only; the calling test still runs on after a failed load.
        engine_.SetSize(pixels);
        ASSERT_TRUE(engine_.LoadFont(path, hinting));
    }

    // Declared before engine_, so the global file system and log are in place when the engine is
    // constructed and are still there when it is destroyed.
    qx::test::FontServices services_;
    FontEngine engine_;
};

TEST_F(FontEngineTest, AFontFileIsReadOnceAndLaterLoadsOnlySelectIt) {
    engine_.SetSize(16.0f);
    ASSERT_TRUE(engine_.LoadFont(sans_path, true));
    ASSERT_TRUE(engine_.LoadFont(mono_path, true));
    EXPECT_EQ(engine_.font_count, 2u);

    // Switching back applies this call's settings and the stored size.
    engine_.SetSize(20.0f);
    // Taken after SetSize, which moves the stamp itself, so the growth checked at the end belongs
    // to LoadFont alone.
    const int stamp = engine_.engine.change_stamp();
    ASSERT_TRUE(engine_.LoadFont(sans_path, false));
    // Sans has been loaded twice and opened once: the second load found its path in entry 0, and
    // the count stays at 2.
    EXPECT_EQ(services_.Opens(sans_path), 1);
    EXPECT_EQ(services_.Opens(mono_path), 1);
    EXPECT_EQ(engine_.font_count, 2u);
    EXPECT_STREQ(engine_.fonts[0].path.text(), sans_path);
    EXPECT_EQ(engine_.fonts[0].bytes.count, qx::test::SansBytes().size());
    EXPECT_FALSE(engine_.engine.hinting());
    EXPECT_TRUE(engine_.engine.flip_y());
    EXPECT_EQ(engine_.engine.width(), 20.0);
    EXPECT_EQ(engine_.engine.height(), 20.0);
    EXPECT_GT(engine_.engine.change_stamp(), stamp);
}

// All the files hold the same bytes, so it is the path, not the content, that makes an entry
// distinct.
TEST_F(FontEngineTest, ThirtyTwoFilesAtMost) {
    engine_.SetSize(16.0f);
    for (int i = 0; i < 32; ++i) {
        const std::string path = "many/" + std::to_string(i) + ".ttf";
        services_.driver.AddFile(path, qx::test::MonoBytes());
        ASSERT_TRUE(engine_.LoadFont(path.c_str(), true)) << path;
    }
    services_.driver.AddFile("many/32.ttf", qx::test::MonoBytes());
    EXPECT_FALSE(engine_.LoadFont("many/32.ttf", true));
    // Zero opens show that a full table refuses before the file system is asked.
    EXPECT_EQ(services_.Opens("many/32.ttf"), 0);
    EXPECT_EQ(engine_.font_count, 32u);
    // A full table still selects what it holds: every path loads again and its open count stays at
    // 1.
    for (int i = 0; i < 32; ++i) {
        const std::string path = "many/" + std::to_string(i) + ".ttf";
        EXPECT_TRUE(engine_.LoadFont(path.c_str(), true)) << path;
        EXPECT_EQ(services_.Opens(path), 1) << path;
    }
}

// The cases share one engine on purpose. Each failure has to leave entry 0 free for the next, and
// the good load at the end must land there too.
TEST_F(FontEngineTest, AFileThatCannotBeHadIsNotCountedAndItsEntryIsTakenAgain) {
    // The driver reports two million bytes but holds only the real font, so the read ends before
    // the promised size.
    services_.driver.AddFile("short.ttf", qx::test::SansBytes(), {.reported_size = 2'000'000});
    services_.driver.AddFile("empty.ttf", "");
    const struct {
        const char* name;
        const char* path;
        bool opened;  // whether the file system is asked at all
    } cases[] = {
        {"missing file", "missing.ttf", true},
        {"short read", "short.ttf", true},
        // With no bytes, AGG would open the path on the machine's own disk.
        {"empty file", "empty.ttf", true},
        {"null path", nullptr, false},
        {"empty path", "", false},
    };
    engine_.SetSize(16.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The request list grows over the whole loop, so only the difference across this call
        // tells whether this case reached the file system.
        const std::size_t requests = services_.driver.requests().size();
        EXPECT_FALSE(engine_.LoadFont(c.path, true));
        EXPECT_EQ(engine_.font_count, 0u);
        EXPECT_EQ(engine_.fonts[0].bytes.count, 0u);
        EXPECT_EQ(services_.driver.requests().size() - requests, c.opened ? 1u : 0u);
    }

    // The entry holds exactly the new file, not what a failed read left.
    ASSERT_TRUE(engine_.LoadFont(mono_path, true));
    EXPECT_EQ(engine_.font_count, 1u);
    EXPECT_STREQ(engine_.fonts[0].path.text(), mono_path);
    // Built from pointer and count, since font data contains zero bytes that would end a plain C
    // string early.
    EXPECT_EQ(std::string(engine_.fonts[0].bytes.data, engine_.fonts[0].bytes.count),
              qx::test::MonoBytes());
    EXPECT_GT(engine_.GetGlyphMetrics('A').advance_x, 0.0f);
}

// Unlike a failed read, the bytes did arrive here, so the entry is counted and kept. The second
// load fails on the stored bytes without opening the file again.
TEST_F(FontEngineTest, BytesThatAreNoFontFailButStayLoaded) {
    services_.driver.AddFile("text.ttf", "this is not a font file at all");
    EXPECT_FALSE(engine_.LoadFont("text.ttf", true));
    EXPECT_EQ(engine_.font_count, 1u);
    // The text is 30 characters long; the count includes no terminator.
    EXPECT_EQ(engine_.fonts[0].bytes.count, 30u);
    EXPECT_FALSE(engine_.LoadFont("text.ttf", true));
    EXPECT_EQ(services_.Opens("text.ttf"), 1);
    // The next font takes the next entry.
    engine_.SetSize(16.0f);
    ASSERT_TRUE(engine_.LoadFont(sans_path, true));
    EXPECT_EQ(engine_.font_count, 2u);
    EXPECT_STREQ(engine_.fonts[1].path.text(), sans_path);
}

// The change stamp tells whether the inner engine was called. For NaN to 24, the stored size
// becomes 24 while the stamp stands still and the height stays 16.
TEST_F(FontEngineTest, SetSizeStoresEveryValueButGivesTheEngineOnlyChangedUsableOnes) {
    constexpr f32 nan = std::numeric_limits<f32>::quiet_NaN();
    constexpr f32 inf = std::numeric_limits<f32>::infinity();
    const struct {
        const char* name;
        f32 from, to;
        bool engine_called;
    } cases[] = {
        {"same size", 16.0f, 16.0f, false},      {"new size", 16.0f, 24.0f, true},
        {"NaN after a size", 16.0f, nan, false}, {"a size after NaN", nan, 24.0f, false},
        {"negative", 16.0f, -16.0f, false},      {"zero", 16.0f, 0.0f, false},
        {"infinite", 16.0f, inf, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FontEngine engine;
        engine.SetSize(16.0f);
        ASSERT_TRUE(engine.LoadFont(sans_path, true));
        // Written directly, so the stored size differs from the engine's 16 without any engine
        // call.
        engine.size = c.from;
        const int stamp = engine.engine.change_stamp();
        engine.SetSize(c.to);
        EXPECT_EQ(engine.engine.change_stamp() != stamp, c.engine_called);
        EXPECT_EQ(engine.engine.height(), c.engine_called ? double(c.to) : 16.0);
        // NaN is unequal even to itself, so EXPECT_EQ would fail on a correctly stored one.
        if (std::isnan(c.to)) {
            EXPECT_TRUE(std::isnan(engine.size));
        } else {
            EXPECT_EQ(engine.size, c.to);
        }
    }
}

TEST_F(FontEngineTest, LoadFontNeverGivesTheEngineAnUnusableStoredSize) {
    engine_.SetSize(16.0f);
    ASSERT_TRUE(engine_.LoadFont(sans_path, true));
    // Two loads per value make the engine really switch faces each time; the 16 from the first
    // load must survive both.
    for (f32 stored : {std::numeric_limits<f32>::quiet_NaN(), -8.0f, 0.0f}) {
        engine_.SetSize(stored);
        ASSERT_TRUE(engine_.LoadFont(mono_path, true));
        ASSERT_TRUE(engine_.LoadFont(sans_path, true));
        EXPECT_EQ(engine_.engine.height(), 16.0) << stored;
        EXPECT_EQ(engine_.engine.width(), 16.0) << stored;
    }
}

TEST_F(FontEngineTest, GlyphBoxesAndAdvancesAreFreeTypesWithYDown) {
    for (bool hinting : {true, false}) {
        for (unsigned pixels : {12u, 16u, 32u}) {
            SCOPED_TRACE(testing::Message() << pixels << " px, hinting " << hinting);
            // Both sides must use the same hinting, as it changes outlines and advances.
            FreeTypeFace face(qx::test::SansBytes(), pixels, hinting);
            ASSERT_TRUE(face.ok());
            Load(sans_path, f32(pixels), hinting);
            for (unsigned code_point : {0x41u /* A */, 0x67u /* g */, 0x6Au /* j */, 0x54u /* T */,
                                        0x2Eu /* . */, 0x141u /* Ł */}) {
                SCOPED_TRACE(code_point);
                const FontEngine::GlyphMetrics m = engine_.GetGlyphMetrics(code_point);
                const FreeTypeFace::Box box = face.RenderedBox(code_point);
                EXPECT_EQ(m.x1, box.x1);
                EXPECT_EQ(m.y1, box.y1);
                EXPECT_EQ(m.x2, box.x2);
                EXPECT_EQ(m.y2, box.y2);
                // FreeType counts advances in 1/64 pixel; the oracle turns 640 into 10.0, for
                // instance.
                EXPECT_EQ(m.advance_x, f32(face.Advance(code_point)));
                EXPECT_EQ(m.advance_y, 0.0f);
            }
        }
    }
}

TEST_F(FontEngineTest, AGlyphWithoutPixelsHasAZeroBoxAndItsAdvance) {
    FreeTypeFace face(qx::test::SansBytes(), 16, true);
    Load(sans_path, 16.0f);
    const FontEngine::GlyphMetrics space = engine_.GetGlyphMetrics(' ');
    EXPECT_EQ(space.x1, 0);
    EXPECT_EQ(space.y1, 0);
    EXPECT_EQ(space.x2, 0);
    EXPECT_EQ(space.y2, 0);
    EXPECT_GT(space.advance_x, 0.0f);
    EXPECT_EQ(space.advance_x, f32(face.Advance(' ')));
}

TEST_F(FontEngineTest, CodePointsAboveTheBasicPlaneHaveNoGlyph) {
    // The glyph cache keys on the low 16 bits: U+10041 would come back as 'A'.
    Load(sans_path, 16.0f);
    // Asking for 'A' first puts it in the cache, where a key cut to 16 bits would find it.
    ASSERT_GT(engine_.GetGlyphMetrics('A').advance_x, 0.0f);
    const FontEngine::GlyphMetrics m = engine_.GetGlyphMetrics(0x10041);
    EXPECT_EQ(m.x1, 0);
    EXPECT_EQ(m.y1, 0);
    EXPECT_EQ(m.x2, 0);
    EXPECT_EQ(m.y2, 0);
    EXPECT_EQ(m.advance_x, 0.0f);
    // Either side may be out of range. 0x10056 cut to 16 bits is 'V', so both pairs would turn
    // into A and V, which do kern. The 5.0 shows that the outputs are zeroed even when the answer
    // is false.
    for (auto [first, second] : {std::pair{0x10041u, unsigned('V')}, {'A', 0x10056u}}) {
        f32 dx = 5.0f, dy = 5.0f;
        EXPECT_FALSE(engine_.GetKerning(first, second, &dx, &dy));
        EXPECT_EQ(dx, 0.0f);
        EXPECT_EQ(dy, 0.0f);
    }
}

TEST_F(FontEngineTest, KerningOfPairsIsFreeTypesInWholePixels) {
    for (unsigned pixels : {16u, 32u}) {
        SCOPED_TRACE(pixels);
        FreeTypeFace face(qx::test::SansBytes(), pixels, true);
        ASSERT_TRUE(face.HasKerning());
        Load(sans_path, f32(pixels));
        bool some_pair_kerns = false;
        for (auto [first, second] :
             {std::pair{'A', 'V'}, {'V', 'A'}, {'T', 'o'}, {'W', 'a'}, {'A', 'A'}}) {
            SCOPED_TRACE(testing::Message() << first << second);
            f32 dx = 5.0f, dy = 5.0f;
            EXPECT_TRUE(engine_.GetKerning(first, second, &dx, &dy));
            EXPECT_EQ(dx, f32(face.Kerning(first, second)));
            EXPECT_EQ(dy, 0.0f);
            // Small kerning can round to zero, so at least one negative value per size is
            // required; otherwise zeros on both sides would pass unnoticed.
            some_pair_kerns |= dx < 0.0f;
        }
        EXPECT_TRUE(some_pair_kerns);
    }
}

// The return value separates two kinds of zero: false for a first code point of 0, true for a face
// that simply has no kerning. The outputs are set back to 5.0 in between, so the second answer
// must write them itself.
TEST_F(FontEngineTest, KerningWithoutAnAnswer) {
    Load(sans_path, 16.0f);
    f32 dx = 5.0f, dy = 5.0f;
    EXPECT_FALSE(engine_.GetKerning(0, 'V', &dx, &dy));
    EXPECT_EQ(dx, 0.0f);
    EXPECT_EQ(dy, 0.0f);

    // A face without kerning answers, with nothing to add.
    FreeTypeFace mono(qx::test::MonoBytes(), 16, true);
    ASSERT_FALSE(mono.HasKerning());
    Load(mono_path, 16.0f);
    dx = 5.0f;
    dy = 5.0f;
    EXPECT_TRUE(engine_.GetKerning('A', 'V', &dx, &dy));
    EXPECT_EQ(dx, 0.0f);
    EXPECT_EQ(dy, 0.0f);
}

}  // namespace
