// The float-to-16-bit conversion the stream uses for its output: interleaved,
// scaled by 32768, rounded to nearest with ties to even, clamped, and defined
// for any value a damaged stream may decode to.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "plugins/audio/codec/stb_vorbis_convert.h"

namespace {

TEST(AudioSampleConversion, ScalesRoundsAndClamps) {
    struct Case {
        float in;
        short out;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.0f, 0},
        {0.5f, 16384},
        {-0.5f, -16384},
        {1.5f / 32768, 2},  // ties go to even
        {2.5f / 32768, 2},
        {-1.5f / 32768, -2},
        {0.4f / 32768, 0},
        {32767.0f / 32768, 32767},
        {1.0f, 32767},  // clamped
        {-1.0f, -32768},
        {1.7f, 32767},
        {-1.7f, -32768},
        // Far out of range, where a plain float-bits conversion overflows.
        {200.0f, 32767},
        {-200.0f, -32768},
        {-500.0f, -32768},  // float bits minus the magic constant overflow int
        {-700.0f, -32768},
        {1e10f, 32767},
        {-1e10f, -32768},
        {inf, 32767},
        {-inf, -32768},
        {std::nanf(""), 32767},
        {-std::nanf(""), -32768},
    };
    for (const Case& c : cases) {
        std::vector<float> channel{c.in};
        float* data[1] = {channel.data()};
        short out = 0x5A5A;
        qx_stb_convert_short_interleaved(1, &out, data, 0, 1);
        EXPECT_EQ(out, c.out) << "input " << c.in;
    }
}

TEST(AudioSampleConversion, InterleavesFromTheOffset) {
    std::vector<float> left{0.1f, 0.2f, 0.3f, 0.4f}, right{-0.1f, -0.2f, -0.3f, -0.4f};
    float* data[2] = {left.data(), right.data()};
    short out[5] = {0, 0, 0, 0, 0x5A5A};
    qx_stb_convert_short_interleaved(2, out, data, 1, 2);
    const short expected[5] = {static_cast<short>(std::lrintf(0.2f * 32768)),
                               static_cast<short>(std::lrintf(-0.2f * 32768)),
                               static_cast<short>(std::lrintf(0.3f * 32768)),
                               static_cast<short>(std::lrintf(-0.3f * 32768)), 0x5A5A};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

}  // namespace
