// chimewell as the host meets it: loaded with dlopen, described, handed its
// services, asked for its codec, and unloaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio/support/audio_host.h"

namespace audio_test {
namespace {

// The tests drive the plug-in through its description, load and unload calls, with AudioHost
// supplying the services and recording which ones are asked for. Tests about what holds before or
// across a load work on ChimewellModule directly; the others start from LoadedCodec, whose codec
// is ready to open files. A stream comes back from Open with a reference count of zero, so a test
// that gets one calls add_ref and later release, and that release ends the stream and its file.
// Files come from the fixtures mount or are put into the in-memory driver under "mem/", which also
// counts the files still open.
TEST(AudioPluginEntry, DescriptionIsFilledBeforeLoadAndOnEveryCall) {
    AudioHost host;
    ChimewellModule module;
    ASSERT_TRUE(module.ok());
    for (int call = 0; call < 2; ++call) {
        qx::PluginDescription record;
        // Filled with 0xCD before each call, so that a version number the call did not write
        // cannot pass by chance as 1 or 2, and the second pass cannot pass on what the first one
        // left.
        std::memset(&record, 0xCD, sizeof(record));
        EXPECT_EQ(module.get_description(&record), &record);
        EXPECT_EQ(record.description_version, 1u);
        EXPECT_STREQ(record.name, "stb_vorbis");
        EXPECT_STREQ(record.version, "1.04");
        EXPECT_STREQ(record.description, "Ogg Vorbis decoder (stb_vorbis)");
        EXPECT_STREQ(record.interface_name, "IAudioCodec");
        EXPECT_EQ(record.interface_version, 1u);
        EXPECT_STREQ(record.compiler, qx::plugin_compiler_tag);
        EXPECT_EQ(record.compiler_version, 2u);
        EXPECT_NE(record.create, nullptr);
        EXPECT_NE(record.destroy, nullptr);
    }
    EXPECT_TRUE(host.requests().empty()) << "describing uses no service";
}

TEST(AudioPluginEntry, LoadAsksForLogThenFilesystemOnce) {
    AudioHost host;
    ChimewellModule module;
    ASSERT_TRUE(module.ok());
    EXPECT_EQ(module.load(&AudioHost::GetService), 0);
    // Comparing the whole list fixes both order and count: a second request for "Log" would make
    // three entries and fail.
    EXPECT_EQ(host.requests(), (std::vector<std::string>{"Log", "Filesystem"}));
    module.unload();
    EXPECT_EQ(host.requests().size(), 2u) << "unloading asks for nothing";
}

TEST(AudioPluginEntry, OnlyTheThreeEntryPointsAreVisible) {
    ChimewellModule module;
    ASSERT_TRUE(module.ok());
    // dlsym looks names up as the linker sees them, so the C++ ones are mangled:
    // _ZN2qx12g_filesystemE is qx::g_filesystem. It also gives null for a name that does not
    // exist, so this list has to follow any renaming.
    for (const char* hidden : {"stb_vorbis_open_pushdata", "stb_vorbis_decode_frame_pushdata",
                               "qx_stb_convert_short_interleaved", "_ZN2qx12g_log_systemE",
                               "_ZN2qx12g_filesystemE", "_ZN2qx5debugEPKcS1_"}) {
        EXPECT_EQ(dlsym(module.Handle(), hidden), nullptr) << hidden;
    }
}

TEST(AudioPluginEntry, UnloadReallyUnloadsTheModule) {
    {
        LoadedCodec loaded;
        ASSERT_NE(loaded.codec, nullptr);
    }
    // RTLD_NOLOAD loads nothing and gives a handle only if the module is still resident, so null
    // shows that no reference to it is left.
    EXPECT_EQ(dlopen(ChimewellModule::Path(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(AudioCodec, NamesItselfBeforeAndAfterLoad) {
    AudioHost host;
    ChimewellModule module;
    ASSERT_TRUE(module.ok());
    qx::PluginDescription record{};
    module.get_description(&record);
    // The codec is created before load and the same object is used after it, so creating one must
    // not depend on the services.
    auto* codec = static_cast<qx::IAudioCodec*>(record.create());
    ASSERT_NE(codec, nullptr);
    EXPECT_STREQ(codec->GetName(), "STB");
    EXPECT_STREQ(codec->GetFileExtension(), "ogg");
    EXPECT_EQ(codec->Open("fixtures/sine_48k_stereo_10s.ogg"), nullptr)
        << "no file system before PluginLoad";
    module.load(&AudioHost::GetService);
    EXPECT_STREQ(codec->GetName(), "STB");
    EXPECT_STREQ(codec->GetFileExtension(), "ogg");
    record.destroy(codec);
    // Destroying null must be accepted and do nothing.
    record.destroy(nullptr);
}

TEST(AudioCodec, OpenReturnsAnUnreferencedStreamWithTheFileFormat) {
    struct Case {
        const char* path;
        int channels;
        unsigned rate;
    };
    const Case cases[] = {
        {"fixtures/sine_48k_stereo_10s.ogg", 2, 48000},
        {"fixtures/short_44k_mono_0.25s.ogg", 1, 44100},
        {"fixtures/sine_8k_stereo_5s.ogg", 2, 8000},
        {"fixtures/m6_48k_1s.ogg", 6, 48000},
        {"fixtures/m16_48k_1s.ogg", 16, 48000},
    };
    LoadedCodec loaded;
    ASSERT_NE(loaded.codec, nullptr);
    for (const Case& c : cases) {
        qx::AudioData* stream = loaded.codec->Open(c.path);
        ASSERT_NE(stream, nullptr) << c.path;
        EXPECT_EQ(stream->reference_count.load(), 0u) << c.path;
        EXPECT_EQ(stream->channels, c.channels) << c.path;
        EXPECT_EQ(stream->frequency, c.rate) << c.path;
        EXPECT_EQ(stream->resolution, 16) << c.path;
        EXPECT_EQ(stream->host_flag, 0) << c.path;
        EXPECT_EQ(stream->GetState(), qx::AudioDataState::Ready) << c.path;
        // Takes the count from 0 to 1 and back to 0, which frees the stream; without the pair it
        // would outlive its test case.
        stream->add_ref();
        stream->release();
    }
}

TEST(AudioCodec, RefusedFilesLeaveNoStreamAndNoOpenFile) {
    LoadedCodec loaded;
    ASSERT_NE(loaded.codec, nullptr);
    qx::host::MemoryFileDriver& memory = loaded.host.memory;
    memory.AddFile("text.ogg", "This is not an Ogg Vorbis file, only a line of text.\n");
    memory.AddFile("empty.ogg", "");
    memory.AddFile("m17.ogg", AsString(ReadFixture("m17_48k_1s.ogg")));
    memory.AddFile("bigcomment.ogg", AsString(ReadFixture("bigcomment.ogg")));
    // In turn: a file that was never added, plain text, no bytes, 17 channels, an oversized
    // comment header, and a prefix for which this test adds no mount.
    for (const char* path : {"mem/missing.ogg", "mem/text.ogg", "mem/empty.ogg", "mem/m17.ogg",
                             "mem/bigcomment.ogg", "nowhere/x.ogg"}) {
        EXPECT_EQ(loaded.codec->Open(path), nullptr) << path;
        // Checked after each path, so a file left open is reported against the path that caused
        // it.
        EXPECT_EQ(memory.live_files(), 0) << path;
    }
}

TEST(AudioCodec, LastReleaseClosesTheStreamAndItsFile) {
    LoadedCodec loaded;
    ASSERT_NE(loaded.codec, nullptr);
    loaded.host.memory.AddFile("a.ogg", AsString(ReadFixture("short_44k_mono_0.25s.ogg")));
    qx::AudioData* stream = loaded.codec->Open("mem/a.ogg");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(loaded.host.memory.live_files(), 1);
    stream->add_ref();
    // Close ends the stream but the object still owns its file; only the release that drops the
    // last reference gives the file up.
    stream->Close();
    EXPECT_EQ(loaded.host.memory.live_files(), 1) << "Close keeps the file";
    stream->release();
    EXPECT_EQ(loaded.host.memory.live_files(), 0);
}

TEST(AudioCodec, OpenAndCloseLogTheirLines) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"fixtures/sine_48k_stereo_10s.ogg",
         "Vorbis 'fixtures/sine_48k_stereo_10s.ogg' - 48000hz 16bit 2 channel(s)\n"
         "    Max frame size = 1024\n"},
        {"fixtures/sine_8k_mono_5s.ogg",
         "Vorbis 'fixtures/sine_8k_mono_5s.ogg' - 8000hz 16bit 1 channel(s)\n"
         "    Max frame size = 256\n"},
        // A placeholder in the path stays as it is and takes no other value.
        {"mem/snd%1%2.ogg",
         "Vorbis 'mem/snd%1%2.ogg' - 44100hz 16bit 1 channel(s)\n    Max frame size = 1024\n"},
    };
    LoadedCodec loaded;
    ASSERT_NE(loaded.codec, nullptr);
    loaded.host.memory.AddFile("snd%1%2.ogg", AsString(ReadFixture("short_44k_mono_0.25s.ogg")));
    for (const Case& c : cases) {
        // The log grows over all cases, so the length before the open marks where this case's
        // lines start.
        const std::string before = loaded.host.LogText();
        qx::AudioData* stream = loaded.codec->Open(c.path);
        ASSERT_NE(stream, nullptr) << c.path;
        EXPECT_EQ(loaded.host.LogText().substr(before.size()), c.expected);
        stream->add_ref();
        stream->Close();
        stream->Close();
        stream->release();
        // Skips the earlier log and the open lines, leaving just what the two Close calls and the
        // release wrote.
        EXPECT_EQ(loaded.host.LogText().substr(before.size() + std::strlen(c.expected)),
                  "Vorbis stream closed\n")
            << "once for Close, nothing more for the second Close and the release";
    }
    const std::string before = loaded.host.LogText();
    EXPECT_EQ(loaded.codec->Open("mem/none.ogg"), nullptr);
    EXPECT_EQ(loaded.host.LogText(), before) << "a failed open logs nothing";
    // Stops the test on an empty queue, since the next line reads its first entry.
    ASSERT_GT(loaded.host.log.queue.size(), 0u);
    EXPECT_STREQ(loaded.host.log.queue[0].level.text(), "debug");
}

}  // namespace
}  // namespace audio_test
