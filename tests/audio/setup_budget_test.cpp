// The setup budget of a stream against what encoders' files need: every
// committed fixture and the long noise files open far inside it, so that the
// bound that refuses crafted headers never refuses a real file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "audio/support/audio_host.h"
#include "plugins/audio/codec/stb_audio_data.h"

namespace audio_test {
namespace {

// Real files stay below this share of the budget.
constexpr std::size_t kMargin = 32;

TEST(AudioSetupBudget, RealFilesUseAFractionOfIt) {
    AudioHost host;
    qx::g_filesystem = &host.filesystem;
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(FixtureDir()))
        if (entry.path().extension() == ".ogg")
            paths.push_back("fixtures/" + entry.path().filename().string());
    if (!LargeFixtureDir().empty())
        for (const char* name : {"noise_48k_stereo_30s.ogg", "noise_48k_stereo_60s.ogg"})
            paths.push_back(std::string("large/") + name);

    std::size_t largest = 0;
    int opened = 0;
    for (const std::string& path : paths) {
        qx::STBAudioData stream;
        if (!stream.Open(path.c_str())) continue;  // the 17-channel and oversized-header files
        ++opened;
        const std::size_t used = qx_stb_setup_bytes(stream.decoder);
        EXPECT_GT(used, 0u) << path;
        EXPECT_LE(used * kMargin, qx_stb_setup_budget()) << path;
        largest = std::max(largest, used);
    }
    EXPECT_GE(opened, 15);
    RecordProperty("largest_setup_bytes", std::to_string(largest));
    qx::g_filesystem = nullptr;
}

}  // namespace
}  // namespace audio_test
