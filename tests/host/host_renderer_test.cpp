// The reference host's renderer as other render code sees it: textures made,
// filled and forgotten, and misuse reported as faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/lib/host_render_png.h"
#include "host/lib/host_renderer.h"
#include "tests/host/support/test_renderer.h"

namespace {

using namespace qx;
using host::HostRenderer;
using host::HostTexture;

TEST(HostRenderer, NewTextureGivesANamedTextureWithoutAReferenceOrNullOnDemand) {
    host::TestRenderer renderer;
    renderer.SetCallLog(true);
    render::Texture* texture = renderer.NewTexture("RasterFontPage");
    ASSERT_NE(texture, nullptr);
    // The texture starts with no owner, so whoever asked for it has to add the first reference.
    EXPECT_EQ(texture->reference_count.load(), 0u);
    EXPECT_EQ(static_cast<HostTexture*>(texture)->name, "RasterFontPage");
    ASSERT_EQ(renderer.Textures().size(), 1u);
    EXPECT_EQ(renderer.Calls().back().Arg<std::string>(0), "RasterFontPage");

    // The last release destroys it, and the renderer forgets it.
    texture->add_ref();
    // The count goes from 0 to 1 and back to 0, which destroys the texture; the pointer must not
    // be used after this.
    texture->release();
    EXPECT_TRUE(renderer.Textures().empty());

    renderer.SetNewTextureFails(true);
    // A failed request returns null and leaves no entry in the texture list.
    EXPECT_EQ(renderer.NewTexture("RasterFontPage"), nullptr);
    EXPECT_TRUE(renderer.Textures().empty());
}

TEST(HostRenderer, UploadTextureTakesAQuarterOfTheByteCountInPixels) {
    HostRenderer renderer;
    HostTexture texture("page");
    const u32 pixels[6] = {1, 2, 3, 4, 5, 6};
    // The third argument is in bytes: 16 bytes are 4 pixels, while 3 x 2 needs 6. The last two
    // pixels become 0, and the 5 and 6 in the source are not taken.
    renderer.UploadTexture(&texture, pixels, 16, 3, 2, false, false, 1, true);
    EXPECT_EQ(texture.width, 3u);
    EXPECT_EQ(texture.height, 2u);
    EXPECT_EQ(texture.pixels, (std::vector<u32>{1, 2, 3, 4, 0, 0}));
    // Null data with a count of 0 sizes the texture and zeroes it, so the earlier pixels are gone.
    renderer.UploadTexture(&texture, nullptr, 0, 2, 2, false, false, 1, true);  // storage only
    EXPECT_EQ(texture.pixels, (std::vector<u32>(4, 0)));
    EXPECT_TRUE(renderer.Faults().empty());
}

TEST(HostRenderer, UpdateTextureRegionCopiesRowsOfTheRegionsWidth) {
    HostRenderer renderer;
    HostTexture texture("page");
    renderer.UploadTexture(&texture, nullptr, 0, 4, 3, false, false, 1, true);
    const u32 block[4] = {7, 8, 9, 10};
    // Unlike UploadTexture, the count here is in pixels. The size comes next, then the position.
    renderer.UpdateTextureRegion(&texture, block, 4, 2, 2, 1, 1);
    // Rows of the texture are 4 wide, so (1, 1) is index 5. The first block row lands at 5 and 6,
    // the second at 9 and 10.
    EXPECT_EQ(texture.pixels, (std::vector<u32>{0, 0, 0, 0, 0, 7, 8, 0, 0, 9, 10, 0}));
    EXPECT_TRUE(renderer.Faults().empty());

    struct Case {
        const char* what;
        u32 count, width, height, x, y;
    };
    // The texture is 4 x 3. Here 3 + 2 = 5 passes the width, next 2 + 2 = 4 passes the height, and
    // last 3 pixels are fewer than 2 * 2.
    const Case refused[] = {{"past the right edge", 4, 2, 2, 3, 0},
                            {"past the bottom", 4, 2, 2, 0, 2},
                            {"fewer pixels than the region", 3, 2, 2, 0, 0}};
    for (const Case& c : refused) {
        // A refused update must add exactly one fault and change no pixel, not even those of the
        // region that would have fitted.
        const std::vector<u32> before = texture.pixels;
        const size_t faults = renderer.Faults().size();
        renderer.UpdateTextureRegion(&texture, block, c.count, c.width, c.height, c.x, c.y);
        EXPECT_EQ(renderer.Faults().size(), faults + 1) << c.what;
        EXPECT_EQ(texture.pixels, before) << c.what;
    }
}

// The log keeps the pixels a region was handed as they were at the call, and
// reads none past what the caller gave.
TEST(HostRenderer, TheCallLogKeepsACopyOfEachRegionsPixels) {
    HostRenderer renderer;
    renderer.SetCallLog(true);
    HostTexture texture("page");
    renderer.UploadTexture(&texture, nullptr, 0, 4, 3, false, false, 1, true);
    u32 block[6] = {7, 8, 9, 10, 11, 12};
    // Six pixels are offered but the region needs four, so only the first four are logged.
    renderer.UpdateTextureRegion(&texture, block, 6, 2, 2, 0, 0);
    block[0] = 70;                                                 // the caller reuses its block
    // Too few pixels log an empty copy rather than a partial one.
    renderer.UpdateTextureRegion(&texture, block, 3, 2, 2, 0, 0);  // fewer than the region
    renderer.UpdateTextureRegion(&texture, nullptr, 4, 2, 2, 0, 0);

    ASSERT_EQ(renderer.Calls().size(), 4u);
    // UpdateTextureRegion takes seven arguments, 0 to 6; the log adds the copied pixels as number
    // 7. Call 0 is the upload.
    EXPECT_EQ(renderer.Calls()[1].Arg<std::vector<u32>>(7), (std::vector<u32>{7, 8, 9, 10}));
    EXPECT_TRUE(renderer.Calls()[2].Arg<std::vector<u32>>(7).empty());
    EXPECT_TRUE(renderer.Calls()[3].Arg<std::vector<u32>>(7).empty());
}

TEST(HostRenderer, MisusedBuffersAreReportedAsFaults) {
    HostRenderer renderer;
    const render::BufferHandle buffer = renderer.CreateBuffer();
    renderer.ResizeBuffer(buffer, 0, 8, 0, 1);
    // New storage is filled with 0xCD rather than zeros, so bytes nobody wrote stand out.
    EXPECT_EQ(renderer.BufferBytes(buffer), std::vector<u8>(8, 0xCD));
    renderer.MapBuffer(buffer);
    renderer.MapBuffer(buffer);                  // already mapped
    renderer.ResizeBuffer(buffer, 0, 16, 0, 1);  // while mapped
    renderer.UnmapBuffer(buffer);
    renderer.UnmapBuffer(buffer);  // not mapped
    renderer.SetIndexBuffer(buffer);
    renderer.SetVertexBuffer(buffer, nullptr);  // no layout
    renderer.DrawIndexed(1, 12, true, 0);       // 24 bytes of indices in 16
    renderer.GetBufferSize(0xDEAD);             // unknown
    // One fault for each marked line: second map, resize while mapped, second unmap, missing
    // layout, too many indices, unknown handle. Each is recorded and the renderer carries on, so
    // one test can collect them all.
    EXPECT_EQ(renderer.Faults().size(), 6u);
}

TEST(HostRenderer, TexturesWriteAsPngPictures) {
    HostTexture texture("page");
    texture.width = 2;
    texture.height = 1;
    texture.pixels = {host::PackRgba(10, 20, 30, 40), host::PackRgba(50, 60, 70, 80)};
    // The build supplies this folder, and it must exist already: the failing case below shows that
    // WritePng does not create missing folders.
    const std::string dir = QX_RENDER_PICTURE_DIR;
    EXPECT_TRUE(host::WritePng(dir + "/host_texture.png", texture));
    EXPECT_TRUE(host::WriteAlphaPng(dir + "/host_texture_alpha.png", texture));
    EXPECT_FALSE(host::WritePng(dir + "/no_such_directory/texture.png", texture));
    // A texture without pixels is refused, since a PNG cannot have a zero width or height.
    EXPECT_FALSE(host::WriteAlphaPng(dir + "/empty.png", HostTexture("empty")));
}

}  // namespace
