// Building vertex layouts input by input: the format byte, the padded
// stride, the end marker and the inputs that are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/lib/host_render_system.h"
#include "render/vertex_layout.h"

namespace {

using qx::u8;
using qx::render::VertexLayout;

struct Input {
    u8 attribute, count, type;
    bool normalised;
};

bool Same(const VertexLayout& a, const VertexLayout& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(VertexLayout, StartsEmptyWithEveryEntryAnEndMarker) {
    const VertexLayout layout;
    EXPECT_EQ(layout.stride, 0);
    for (const auto& entry : layout.entries) {
        EXPECT_EQ(entry.attribute, 17);
        EXPECT_EQ(entry.format, 0);
    }
}

TEST(VertexLayout, AddAttributeEncodesTheFormatAndPadsTheStride) {
    struct Case {
        Input input;
        u8 format;
        u8 stride_growth;
    };
    const Case cases[] = {
        {{0, 3, 6, false}, 0x63, 12},       {{2, 2, 6, false}, 0x62, 8},
        {{6, 4, 1, true}, 0x94, 4},   // normalised is bit 7
        {{1, 3, 0, false}, 0x03, 4},  // 3 bytes padded to 4
        {{3, 1, 2, true}, 0xA1, 2},         {{4, 5, 3, false}, 0x35, 10},
        {{5, 0x13, 0x0E, false}, 0x63, 12},  // count and type masked to 3 and 6
        {{7, 1, 0, false}, 0x01, 2},
    };
    for (const Case& c : cases) {
        VertexLayout layout;
        layout.stride = 20;  // growth is added to what is there
        EXPECT_TRUE(layout.AddAttribute(c.input.attribute, c.input.count, c.input.type,
                                        c.input.normalised));
        EXPECT_EQ(layout.entries[0].attribute, c.input.attribute);
        EXPECT_EQ(layout.entries[0].format, c.format) << int(c.input.attribute);
        EXPECT_EQ(layout.stride, 20 + c.stride_growth) << int(c.input.attribute);
        EXPECT_EQ(layout.entries[1].attribute, VertexLayout::end_marker);
    }
}

TEST(VertexLayout, InputsFollowOneAnotherAndADuplicateChangesNothing) {
    VertexLayout layout;
    ASSERT_TRUE(layout.AddAttribute(0, 3, 6, false));
    ASSERT_TRUE(layout.AddAttribute(2, 2, 6, false));
    EXPECT_EQ(layout.stride, 20);
    EXPECT_EQ(layout.entries[0].format, 0x63);
    EXPECT_EQ(layout.entries[1].attribute, 2);
    EXPECT_EQ(layout.entries[1].format, 0x62);
    EXPECT_EQ(layout.entries[2].attribute, 17);

    const VertexLayout before = layout;
    // The count and type differ from the first input 0, so the attribute number alone makes it a
    // duplicate.
    EXPECT_FALSE(layout.AddAttribute(0, 1, 0, false));
    EXPECT_TRUE(Same(layout, before));
}

TEST(VertexLayout, TheDuplicateSearchStopsAtTheEndMarker) {
    // Entries behind the marker mean nothing, even when they name the input.
    VertexLayout layout;
    // Entry 0 is still the end marker, so a search that ran over all entries would find this 5 and
    // wrongly refuse the input.
    layout.entries[1].attribute = 5;
    ASSERT_TRUE(layout.AddAttribute(5, 1, 0, false));
    EXPECT_EQ(layout.entries[0].attribute, 5);
    // Adding into entry 0 writes the marker over the stale 5.
    EXPECT_EQ(layout.entries[1].attribute, 17);
}

TEST(VertexLayout, TheEighthInputWritesNoEndMarkerAndANinthIsRefused) {
    VertexLayout layout;
    // Each input is one 4-byte component, so eight of them give the stride of 32 and leave no
    // entry for a marker.
    for (u8 a = 0; a < 8; ++a) ASSERT_TRUE(layout.AddAttribute(a, 1, 6, false)) << int(a);
    EXPECT_EQ(layout.stride, 32);
    for (u8 a = 0; a < 8; ++a) EXPECT_EQ(layout.entries[a].attribute, a);

    const VertexLayout full = layout;
    // Neither number is in the layout yet, so it is not the duplicate search that refuses them.
    for (u8 a : {u8{8}, u8{16}}) EXPECT_FALSE(layout.AddAttribute(a, 1, 6, false));
    EXPECT_TRUE(Same(layout, full));
}

TEST(VertexLayout, RefusesInputsThatNameNothingOrOverflowTheStride) {
    struct Case {
        const char* what;
        std::vector<Input> before;
        Input refused;
    };
    const Case cases[] = {
        {"the end marker as an input", {}, {17, 3, 6, false}},
        {"a number past the inputs", {{0, 3, 6, false}}, {200, 1, 0, false}},
        // The fifth of eight 15 x f32 inputs would take the stride to 300.
        {"eight 15 x f32 inputs",
         {{0, 15, 6, false}, {1, 15, 6, false}, {2, 15, 6, false}, {3, 15, 6, false}},
         {4, 15, 6, false}},
    };
    for (const Case& c : cases) {
        VertexLayout layout;
        for (const Input& in : c.before)
            ASSERT_TRUE(layout.AddAttribute(in.attribute, in.count, in.type, in.normalised));
        const VertexLayout before = layout;
        EXPECT_FALSE(layout.AddAttribute(c.refused.attribute, c.refused.count, c.refused.type,
                                         c.refused.normalised))
            << c.what;
        EXPECT_TRUE(Same(layout, before)) << c.what;
    }
}

TEST(VertexLayout, TheStrideGoesUpTo255Bytes) {
    VertexLayout layout;
    for (u8 a = 0; a < 4; ++a) ASSERT_TRUE(layout.AddAttribute(a, 15, 6, false));  // 240
    EXPECT_TRUE(layout.AddAttribute(4, 7, 2, false));                              // 254
    EXPECT_EQ(layout.stride, 254);
    EXPECT_FALSE(layout.AddAttribute(5, 1, 0, false));  // one byte, padded to two
    EXPECT_EQ(layout.stride, 254);
    EXPECT_EQ(layout.entries[5].attribute, 17);
}

TEST(VertexLayout, TheHostsImmediateLayoutDescribesTheImmediateVertex) {
    VertexLayout layout;
    qx::host::BuildImmediateLayout(layout);
    // The stride must equal the size of the struct, or every vertex after the first would be read
    // from the wrong offset.
    EXPECT_EQ(layout.stride, sizeof(qx::render::ImmediateVertex));
    // In bytes: 0x63 is 3 x 4 = 12, 0x84 is 4 x 1 = 4 and 0xA2 is 2 x 2 = 4, together 20. The last
    // two of these are normalised, and the closing row is the end marker with its empty format.
    const u8 want[4][2] = {{0, 0x63}, {6, 0x84}, {2, 0xA2}, {17, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(layout.entries[i].attribute, want[i][0]) << i;
        EXPECT_EQ(layout.entries[i].format, want[i][1]) << i;
    }
}

}  // namespace
