// The quad batcher of a render system, drawn through the reference host's
// renderer and checked on the indices and decoded vertices of its draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cstl/support/allocation_failure.h"
#include "host/lib/host_render_system.h"
#include "render/quad_batcher.h"
#include "render/render_system.h"
#include "tests/host/support/test_render_system.h"

namespace {

using qx::u16;
using qx::u32;
using qx::host::DrawSnapshot;
using qx::host::host_immediate_programs;
using qx::host::TestRenderSystem;
using qx::render::QuadBatcher;
using qx::render::RenderSystem;
using qx::render::Texture;

// Positions in host_immediate_programs, from which the tests take the program a draw should carry.
constexpr u32 textured_colored_program = 0;
constexpr u32 colored_program = 2;

// The pattern as the batcher documents it, for the first quads quads.
std::vector<u16> Pattern(u32 quads) {
    std::vector<u16> pattern;
    for (u32 q = 0; q < quads; ++q) {
        const u32 c = 4 * q;
        // Two triangles that share the diagonal from corner 0 to corner 2: quad 1 has c = 4 and
        // gives 4, 5, 6, 4, 6, 7. The cast holds up to quad 16383, whose last corner is 65535.
        for (u32 corner : {c, c + 1, c + 2, c, c + 2, c + 3}) pattern.push_back(u16(corner));
    }
    return pattern;
}

// Quad `id` has corners (id, corner, z) so that every decoded vertex names its
// quad and corner; its colour and uvs vary with the corner.
struct Quad {
    qx::Vector3 corners[4];
    qx::Vector2 uvs[4];
    qx::Color colors[4];
};

Quad QuadNumber(u32 id, float z = 0.0f) {
    Quad quad;
    for (u32 c = 0; c < 4; ++c) {
        quad.corners[c] = {float(id), float(c), z};
        // Bit 0 of the corner gives u and bit 1 gives v, so corners 0 to 3 get (0, 0), (1, 0), (0,
        // 1), (1, 1). Zeros and ones come back exactly from 16-bit coordinates, which lets
        // ExpectQuads compare uvs with EXPECT_EQ.
        quad.uvs[c] = {c & 1 ? 1.0f : 0.0f, c & 2 ? 1.0f : 0.0f};
        quad.colors[c] = {1.0f, c / 3.0f, 0.0f, 1.0f};
    }
    return quad;
}

class QuadBatcherTest : public testing::Test {
protected:
    // Switched on before the test body runs, so that the log covers the first flush as well.
    QuadBatcherTest() { host.renderer.SetCallLog(true); }

    QuadBatcher& batcher() { return host.system.quad_batcher; }
    const std::vector<DrawSnapshot>& draws() const { return host.renderer.Draws(); }

    // A texture of the host renderer, held by the test (one reference).
    qx::shared_ptr<Texture> NewTexture(const char* name) {
        // The renderer hands out the texture without a counted reference; this shared_ptr takes
        // the first one. Tests that call the renderer's NewTexture directly therefore hold none
        // themselves.
        return qx::shared_ptr<Texture>(host.renderer.NewTexture(name));
    }
    void Add(u32 id, Texture* texture, float z = 0.0f) {
        // The quad is gone when Add returns, so the batcher must have copied its arrays by then; a
        // flush that read them later would find dead stack memory.
        const Quad quad = QuadNumber(id, z);
        batcher().AddQuad(quad.corners, quad.uvs, quad.colors, texture);
    }
    void Flush() { batcher().Flush(&host.system); }

    // The draw shows the given quads, in order, with their corners, colours and uvs.
    static void ExpectQuads(const DrawSnapshot& draw, const std::vector<u32>& ids, float z = 0.0f) {
        // A failed ASSERT leaves this helper alone, and the calling test goes on with its next
        // check.
        ASSERT_EQ(draw.primitive, 1u);
        EXPECT_EQ(draw.indices, Pattern(u32(ids.size())));
        ASSERT_EQ(draw.vertices.size(), 4 * ids.size());
        for (size_t j = 0; j < ids.size(); ++j) {
            const Quad quad = QuadNumber(ids[j], z);
            for (u32 c = 0; c < 4; ++c) {
                const qx::host::DecodedVertex& v = draw.vertices[4 * j + c];
                EXPECT_EQ(v.position.x, quad.corners[c].x) << "quad " << j << " corner " << c;
                EXPECT_EQ(v.position.y, quad.corners[c].y) << "quad " << j << " corner " << c;
                EXPECT_EQ(v.position.z, quad.corners[c].z);
                // Green has been through a byte, which may cost up to one step of 1/255; positions
                // stay floats and are compared exactly.
                EXPECT_NEAR(v.color.g, quad.colors[c].g, 1.0f / 255);
                EXPECT_EQ(v.uv.x, quad.uvs[c].x);
                EXPECT_EQ(v.uv.y, quad.uvs[c].y);
            }
        }
    }

    TestRenderSystem host;
};

// ----- buckets -------------------------------------------------------------------------

TEST_F(QuadBatcherTest, QuadsGoToOneBucketPerTextureDrawnInOrderOfFirstAppearance) {
    const auto a = NewTexture("A");
    const auto b = NewTexture("B");
    // A, B, A: the third quad has to find the first bucket again instead of opening a third or
    // joining the latest one.
    Add(0, a.get());
    Add(1, b.get());
    Add(2, a.get());
    ASSERT_EQ(batcher().buckets.count, 2u);
    EXPECT_EQ(batcher().buckets[0].positions.size(), 8u);
    EXPECT_EQ(batcher().buckets[1].positions.size(), 4u);

    Flush();
    ASSERT_EQ(draws().size(), 2u);
    ExpectQuads(draws()[0], {0, 2});
    EXPECT_EQ(draws()[0].texture, a.get());
    EXPECT_EQ(draws()[0].program, host_immediate_programs[textured_colored_program]);
    ExpectQuads(draws()[1], {1});
    EXPECT_EQ(draws()[1].texture, b.get());
    // Three quads of two triangles, summed over both draws.
    EXPECT_EQ(host.system.triangle_count, 6u);
}

// A null texture is a bucket key like any other: quads 0 and 2 meet in one bucket although a
// textured quad comes between them.
TEST_F(QuadBatcherTest, QuadsWithoutATextureShareABucketDrawnWithTheColouredProgram) {
    const auto a = NewTexture("A");
    Add(0, nullptr);
    Add(1, a.get());
    Add(2, nullptr);
    ASSERT_EQ(batcher().buckets.count, 2u);

    Flush();
    ASSERT_EQ(draws().size(), 2u);
    ExpectQuads(draws()[0], {0, 2});
    EXPECT_EQ(draws()[0].program, host_immediate_programs[colored_program]);
    EXPECT_EQ(draws()[0].texture, nullptr);
    ExpectQuads(draws()[1], {1});
    EXPECT_EQ(draws()[1].texture, a.get());
    // Only the textured draw binds a texture.
    const auto& calls = host.renderer.Calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const auto& call) { return call.name == "SetUniformTexture"; }),
              1);
}

TEST_F(QuadBatcherTest, NewBucketsHaveRoomFor64QuadsAndKeepItWhenTheTableGrows) {
    const auto a = NewTexture("A");
    const auto b = NewTexture("B");
    const auto c = NewTexture("C");
    for (u32 id = 0; id < 5; ++id) Add(id, a.get());
    Add(5, b.get());
    // This reference is good until the table grows and its buckets move, so the checks after the
    // third texture index the table afresh.
    const QuadBatcher::Bucket& first = batcher().buckets[0];
    // 64 quads x 4 corners = 256 entries, far above the 20 that five quads use. Copying a vector
    // by its size alone would lose this room, which is what the loop after the growth looks for.
    EXPECT_EQ(first.positions.capacity(), 256u);
    EXPECT_EQ(first.uvs.capacity(), 256u);
    EXPECT_EQ(first.colors.capacity(), 256u);
    EXPECT_EQ(batcher().buckets.capacity, 2u);

    Add(6, c.get());  // the third texture grows the table, copying the buckets
    EXPECT_EQ(batcher().buckets.capacity, 4u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(batcher().buckets[i].positions.capacity(), 256u) << i;
        EXPECT_EQ(batcher().buckets[i].colors.capacity(), 256u) << i;
        EXPECT_EQ(batcher().buckets[i].uvs.capacity(), 256u) << i;
    }
    // Growing copies the buckets, and each copy's reference has to be matched by a release of the
    // old one. A leak would show here as 3 or more.
    EXPECT_EQ(a->reference_count.load(), 2u);  // the test's and the bucket's, no more

    Flush();
    ASSERT_EQ(draws().size(), 3u);
    ExpectQuads(draws()[0], {0, 1, 2, 3, 4});
    ExpectQuads(draws()[1], {5});
    ExpectQuads(draws()[2], {6});
}

// ----- table storage and references --------------------------------------------------

TEST_F(QuadBatcherTest, AfterAFlushTheTableHasNoStorageAndStartsAgainAtTwoSlots) {
    const auto a = NewTexture("A");
    const auto b = NewTexture("B");
    const auto c = NewTexture("C");
    Add(0, a.get());
    Add(1, b.get());
    Add(2, c.get());
    Flush();
    EXPECT_EQ(batcher().buckets.count, 0u);
    EXPECT_EQ(batcher().buckets.capacity, 0u);
    EXPECT_EQ(batcher().buckets.slots, nullptr);
    EXPECT_EQ(batcher().buckets.order, nullptr);

    // The capacities 2, 2, 4 repeat those of a new table, so a flush leaves no trace of the
    // earlier size.
    Add(3, a.get());
    EXPECT_EQ(batcher().buckets.capacity, 2u);
    Add(4, b.get());
    EXPECT_EQ(batcher().buckets.capacity, 2u);
    Add(5, c.get());
    EXPECT_EQ(batcher().buckets.capacity, 4u);

    // An empty flush draws nothing.
    Flush();
    // Drops the log of the flush before, so that the check sees what the empty flush alone adds.
    host.renderer.ClearLog();
    Flush();
    EXPECT_TRUE(draws().empty());
}

TEST_F(QuadBatcherTest, ABucketHoldsOneReferenceUntilItIsDrawnOrCleared) {
    const auto held = NewTexture("held");
    for (u32 id = 0; id < 3; ++id) Add(id, held.get());
    // One reference for the test and one for the bucket, although three quads were added:
    // references go by bucket, not by quad.
    EXPECT_EQ(held->reference_count.load(), 2u);
    Flush();
    EXPECT_EQ(held->reference_count.load(), 1u);

    // A texture that only the batcher holds lives until its quads are drawn.
    Texture* only_batched = host.renderer.NewTexture("only batched");
    Add(10, only_batched);
    EXPECT_EQ(only_batched->reference_count.load(), 1u);
    ASSERT_EQ(host.renderer.Textures().size(), 2u);
    Flush();
    ASSERT_EQ(draws().size(), 2u);
    // The texture no longer exists here. Its address is compared but must not be followed.
    EXPECT_EQ(draws()[1].texture, only_batched);
    ASSERT_EQ(host.renderer.Textures().size(), 1u);  // destroyed after its draw
    EXPECT_EQ(host.renderer.Textures()[0], held.get());

    // Clear releases without drawing.
    Texture* cleared = host.renderer.NewTexture("cleared");
    Add(20, cleared);
    // Clear has to cope with both kinds: a texture whose last reference is the bucket's, which is
    // destroyed, and one the test still holds, which drops back to 1.
    Add(21, held.get());
    batcher().Clear();
    EXPECT_EQ(host.renderer.Textures().size(), 1u);
    EXPECT_EQ(held->reference_count.load(), 1u);
    EXPECT_EQ(batcher().buckets.capacity, 0u);
}

// ----- the index pattern ----------------------------------------------------------------

TEST_F(QuadBatcherTest, ThePatternGrowsToExactlyTheLargestFlushKeepingWhatItHad) {
    const auto a = NewTexture("A");
    for (u32 id = 0; id < 10; ++id) Add(id, a.get());
    Flush();
    // The reference follows the array object, so count and data read through it show the state
    // after each flush, even when the block is replaced.
    const qx::array<u16>& pattern = batcher().quad_indices;
    ASSERT_EQ(pattern.count, 60u);
    EXPECT_EQ(std::vector<u16>(pattern.begin(), pattern.end()), Pattern(10));

    // The old entries are copied, not written again: a mark in them survives
    // (one that still names a vertex of the draw).
    batcher().quad_indices.data[59] = 7;
    const u16* before = pattern.data;
    for (u32 id = 0; id < 11; ++id) Add(id, a.get());
    Flush();
    // Exactly 11 x 6 entries: the growth leaves no spare room, unlike the bucket table, which
    // doubles.
    ASSERT_EQ(pattern.count, 66u);
    EXPECT_NE(pattern.data, before);
    EXPECT_EQ(pattern.data[59], 7);
    EXPECT_EQ(std::vector<u16>(pattern.data + 60, pattern.data + 66),
              (std::vector<u16>{40, 41, 42, 40, 42, 43}));
    ASSERT_EQ(draws().size(), 2u);
    // The mark has reached the draw too, which is why this draw is compared with the array and not
    // through ExpectQuads.
    EXPECT_EQ(draws()[1].indices, std::vector<u16>(pattern.begin(), pattern.end()));

    const u16* grown = pattern.data;
    // Five quads need 30 of the 66 entries, so the block is neither shrunk nor replaced.
    for (u32 id = 0; id < 5; ++id) Add(id, a.get());
    Flush();
    EXPECT_EQ(pattern.count, 66u);
    EXPECT_EQ(pattern.data, grown);
}

TEST_F(QuadBatcherTest, TheLastQuadThatU16IndicesAddressHasTheTopValues) {
    const u16* indices = batcher().GetQuadIndices(16384);
    // 16384 quads x 6 indices. They use 4 x 16384 = 65536 vertices, numbered 0 to 65535, so one
    // more quad would wrap around in u16.
    ASSERT_EQ(batcher().quad_indices.count, 98304u);
    EXPECT_EQ(std::vector<u16>(indices + 6 * 16383, indices + 6 * 16384),
              (std::vector<u16>{65532, 65533, 65534, 65532, 65534, 65535}));
    EXPECT_EQ(batcher().GetQuadIndices(16000), indices);  // fewer quads: the same block
}

// ----- buckets past what u16 indices address --------------------------------------------

TEST_F(QuadBatcherTest, LargeBucketsAreDrawnInDrawsOf16384QuadsFromTheirOwnFirstVertex) {
    struct Case {
        u32 quads;
        std::vector<u32> per_draw;
    } cases[] = {
        {16384, {16384}},
        {16385, {16384, 1}},
        {2 * 16384 + 5, {16384, 16384, 5}},
    };
    const auto a = NewTexture("A");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.quads << " quads");
        host.renderer.ClearLog();
        // The system's count runs on through the cases, so each case looks at the difference.
        const u32 triangles_before = host.system.triangle_count;
        for (u32 id = 0; id < c.quads; ++id) Add(id, a.get());
        Flush();
        ASSERT_EQ(draws().size(), c.per_draw.size());
        u32 first = 0;
        for (size_t d = 0; d < draws().size(); ++d) {
            std::vector<u32> ids(c.per_draw[d]);
            for (u32 j = 0; j < ids.size(); ++j) ids[j] = first + j;
            // ExpectQuads wants indices that start at 0 in every draw while the ids carry on from
            // the draw before: in the second draw of 16385 quads, indices 0 to 3 must reach quad
            // 16384.
            ExpectQuads(draws()[d], ids);
            first += c.per_draw[d];
        }
        EXPECT_EQ(host.system.triangle_count - triangles_before, 2 * c.quads);
        // The parts share one pattern, so even 32773 quads need no more than the 16384 of a full
        // draw.
        EXPECT_EQ(batcher().quad_indices.count, 6u * 16384);
    }
}

// ----- allocation failures --------------------------------------------------------------

TEST_F(QuadBatcherTest, WhenThePatternCannotGrowOnlyTheQuadsItCoversAreDrawn) {
    struct Case {
        u32 earlier_quads;  // the pattern's size before
        // With no pattern at first, nothing can be drawn. With a pattern of 10 quads, 10 of the 12
        // are drawn and the last two are dropped.
        u32 quads;
    } cases[] = {{0, 3}, {10, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern of " << c.earlier_quads << " quads");
        // A host of its own for each case, because a pattern left over from another flush would
        // cover the quads.
        TestRenderSystem fresh;
        fresh.renderer.SetCallLog(true);
        // Hides the fixture's batcher(), which belongs to the other host.
        QuadBatcher& batcher = fresh.system.quad_batcher;
        for (u32 id = 0; id < c.earlier_quads; ++id) {
            const Quad quad = QuadNumber(id);
            batcher.AddQuad(quad.corners, quad.uvs, quad.colors, nullptr);
        }
        batcher.Flush(&fresh.system);
        fresh.renderer.ClearLog();
        const u16* old_block = batcher.quad_indices.data;

        for (u32 id = 0; id < c.quads; ++id) {
            const Quad quad = QuadNumber(id);
            // The buckets get their storage while the heap still works, which leaves the pattern's
            // growth as the allocation that fails inside the flush.
            batcher.AddQuad(quad.corners, quad.uvs, quad.colors, nullptr);
        }
        qx::test::assertion_capture assertions;
        {
            qx::test::failing_heap heap;
            batcher.Flush(&fresh.system);
        }
        ASSERT_EQ(assertions.assertions().size(), 1u);
        EXPECT_EQ(assertions.assertions()[0].condition, "p != nullptr");
        EXPECT_EQ(assertions.assertions()[0].function,
                  "qx::array<unsigned short,struct qx::DefaultHeapAllocator>::internal_alloc");
        EXPECT_EQ(batcher.quad_indices.count, 6 * c.earlier_quads);
        // The old block must outlive the failed growth, since the draw below still reads its
        // indices from it.
        EXPECT_EQ(batcher.quad_indices.data, old_block);
        // The buckets are given up even though some quads were not drawn; those quads do not come
        // back in a later flush.
        EXPECT_EQ(batcher.buckets.capacity, 0u);

        const std::vector<DrawSnapshot>& draws = fresh.renderer.Draws();
        if (c.earlier_quads == 0) {
            EXPECT_TRUE(draws.empty());
        } else {
            ASSERT_EQ(draws.size(), 1u);
            std::vector<u32> ids(c.earlier_quads);
            for (u32 j = 0; j < ids.size(); ++j) ids[j] = j;
            ExpectQuads(draws[0], ids);
        }
        EXPECT_TRUE(fresh.renderer.Faults().empty());
    }
}

TEST_F(QuadBatcherTest, AQuadForWhichNoBucketCanBeMadeIsDroppedAndHoldsNoReference) {
    const auto a = NewTexture("A");
    {
        qx::test::assertion_capture assertions;
        qx::test::failing_heap heap;
        // The very first allocation for the bucket already fails, so the quad has nowhere to go.
        Add(0, a.get());
        EXPECT_FALSE(assertions.assertions().empty());
    }
    EXPECT_EQ(batcher().buckets.count, 0u);
    // The test's own reference alone: a count of 2 would keep the texture alive with no bucket
    // left to release it.
    EXPECT_EQ(a->reference_count.load(), 1u);
    Flush();
    EXPECT_TRUE(draws().empty());
}

}  // namespace
