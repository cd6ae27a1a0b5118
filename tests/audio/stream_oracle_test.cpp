// Whole-file decoding through the loaded plug-in, against libvorbisfile: the
// same samples (within 2 LSB), the same count and channel order, timestamps
// that follow the position, and Ended only after the last sample. A chained
// file plays its first logical stream only. Every stream decodes on a thread
// with a small stack, as a host's audio thread may have.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "audio/support/audio_host.h"
#include "audio/support/small_stack.h"
#include "audio/support/stream_reader.h"
#include "audio/support/vorbis_oracle.h"

namespace audio_test {
namespace {

// The 5.1 files code their five full-range channels as one interleaved residue.
const char* const kContentFixtures[] = {
    "sine_8k_mono_5s.ogg",     "sine_8k_stereo_5s.ogg",   "short_44k_mono_0.25s.ogg",
    "sine_44k_stereo_5s.ogg",  "sine_44k_mono_60s.ogg",   "sine_48k_mono_5s.ogg",
    "sine_48k_stereo_10s.ogg", "noise_48k_stereo_2s.ogg", "m3_48k_1s.ogg",
    "m4_48k_1s.ogg",           "m5_48k_1s.ogg",           "m6_48k_1s.ogg",
    "sine_44k_5.1_4s.ogg",     "m7_48k_1s.ogg",           "m8_48k_1s.ogg",
    "m16_48k_1s.ogg",          "comment_12k.ogg",
};

struct Source {
    const char* name;
    qx::u64 read_chunk;  // 0: through the directory driver
};

// reference: the fixture whose samples the stream must give (the fixture itself when empty).
void ExpectMatchesOracleOnThisThread(LoadedCodec& loaded, const std::string& fixture,
                                     const Source& source, const std::string& reference = "") {
    SCOPED_TRACE(fixture + " via " + source.name);
    const OracleDecode oracle =
        DecodeWithVorbisfile(FixtureDir() + "/" + (reference.empty() ? fixture : reference));
    ASSERT_TRUE(oracle.ok);

    std::string path = "fixtures/" + fixture;
    if (source.read_chunk != 0) {
        qx::host::MemoryFileDriver::Behaviour behaviour;
        behaviour.read_chunk = source.read_chunk;
        loaded.host.memory.AddFile(fixture, AsString(ReadFixture(fixture)), behaviour);
        path = "mem/" + fixture;
    }
    qx::AudioData* stream = loaded.codec->Open(path.c_str());
    ASSERT_NE(stream, nullptr);
    stream->add_ref();
    ASSERT_EQ(stream->channels, oracle.channels);
    ASSERT_EQ(static_cast<long>(stream->frequency), oracle.rate);
    EXPECT_EQ(stream->GetState(), qx::AudioDataState::Ready)
        << "right after Open everything is still to come";

    const DecodedStream decoded = DecodeToEnd(*stream);
    ASSERT_TRUE(decoded.ended);
    EXPECT_EQ(decoded.frames(oracle.channels), oracle.frames);
    EXPECT_LE(MaxDifference(decoded.samples, oracle.samples), 2);

    ASSERT_FALSE(decoded.calls.empty());
    EXPECT_EQ(decoded.calls.front().bytes, 0) << "the first frame yields no samples";
    int wrong_timestamps = 0;
    for (const DecodeCall& call : decoded.calls)
        if (!(call.timestamp == TimestampAt(call.frames_after, stream->frequency)))
            ++wrong_timestamps;
    EXPECT_EQ(wrong_timestamps, 0)
        << "every timestamp is written and is the position after the call";

    qx::time_value at_end;
    EXPECT_TRUE(DecodeOnce(*stream, &at_end).empty()) << "past the end Decode returns nothing";
    EXPECT_TRUE(at_end == TimestampAt(oracle.frames, stream->frequency));
    EXPECT_EQ(stream->GetState(), qx::AudioDataState::Ended);
    stream->release();
}

void ExpectMatchesOracle(LoadedCodec& loaded, const std::string& fixture, const Source& source,
                         const std::string& reference = "") {
    ASSERT_TRUE(RunOnStack(kDecodeStackBytes, [&] {
        ExpectMatchesOracleOnThisThread(loaded, fixture, source, reference);
    }));
}

TEST(AudioStreamOracle, DirectoryDriverAndShortReadsGiveTheReferenceSamples) {
    const Source sources[] = {
        {"directory", 0}, {"4096-byte reads", 4096}, {"1000-byte reads", 1000}};
    LoadedCodec loaded;
    ASSERT_NE(loaded.codec, nullptr);
    for (const Source& source : sources)
        for (const char* fixture : kContentFixtures) ExpectMatchesOracle(loaded, fixture, source);
}

TEST(AudioStreamOracle, OneByteReadsLoseNothing) {
    LoadedCodec loaded;
    ASSERT_NE(loaded.codec, nullptr);
    for (const char* fixture : {"short_44k_mono_0.25s.ogg", "sine_44k_stereo_5s.ogg"})
        ExpectMatchesOracle(loaded, fixture, {"1-byte reads", 1});
}

// Where a stream ends: a last long block after short ones that the last page
// cuts short (the decoder's own position runs past the samples there), and a
// chained file, whose second logical stream is not played.
TEST(AudioStreamOracle, StreamsEndWithTheirLastSampleAndItsTimestamp) {
    struct EndCase {
        const char* fixture;
        const char* reference;
    };
    const EndCase cases[] = {{"click_44k_stereo_6s.ogg", ""},
                             {"chained_44k_stereo.ogg", "sine_44k_stereo_5s.ogg"}};
    const Source sources[] = {{"directory", 0}, {"1000-byte reads", 1000}, {"1-byte reads", 1}};
    LoadedCodec loaded;
    ASSERT_NE(loaded.codec, nullptr);
    for (const Source& source : sources)
        for (const EndCase& end_case : cases)
            ExpectMatchesOracle(loaded, end_case.fixture, source, end_case.reference);
}

TEST(AudioStreamOracle, LongNoiseFileThroughTheDirectoryDriver) {
    if (LargeFixtureDir().empty()) GTEST_SKIP() << "the build made no long fixtures (no oggenc)";
    LoadedCodec loaded;
    ASSERT_NE(loaded.codec, nullptr);
    const OracleDecode oracle =
        DecodeWithVorbisfile(LargeFixtureDir() + "/noise_48k_stereo_30s.ogg");
    ASSERT_TRUE(oracle.ok);
    qx::AudioData* stream = loaded.codec->Open("large/noise_48k_stereo_30s.ogg");
    ASSERT_NE(stream, nullptr);
    stream->add_ref();
    DecodedStream decoded;
    ASSERT_TRUE(RunOnStack(kDecodeStackBytes, [&] { decoded = DecodeToEnd(*stream); }));
    EXPECT_TRUE(decoded.ended);
    EXPECT_EQ(decoded.frames(2), oracle.frames);
    EXPECT_LE(MaxDifference(decoded.samples, oracle.samples), 2);
    // Past 44.7 s of 48 kHz a 32-bit position * 1000 would wrap; 30 s checks
    // the last timestamp against the 64-bit formula all the same.
    EXPECT_TRUE(decoded.calls.back().timestamp == TimestampAt(oracle.frames, 48000));
    stream->release();
}

// The generator puts a sine of 220 Hz * (c + 1) at half scale on channel c;
// in the 5.1 file the last channel, the low-frequency one, carries 55 Hz.
// Vorbis is lossy, so this only checks frequency (zero crossings) and level
// (RMS). The encoder keeps the low-frequency channel's tone but not its level
// (it comes back about a fifth louder), so that level is not checked.
TEST(AudioStreamOracle, ChannelsComeBackInTheirOrder) {
    struct ToneFixture {
        const char* file;
        bool low_frequency_last;
    };
    const ToneFixture fixtures[] = {
        {"sine_8k_stereo_5s.ogg", false}, {"sine_48k_stereo_10s.ogg", false},
        {"m3_48k_1s.ogg", false},         {"sine_44k_5.1_4s.ogg", true},
        {"m8_48k_1s.ogg", false},         {"m16_48k_1s.ogg", false}};
    LoadedCodec loaded;
    ASSERT_NE(loaded.codec, nullptr);
    for (const ToneFixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.file);
        qx::AudioData* stream =
            loaded.codec->Open((std::string("fixtures/") + fixture.file).c_str());
        ASSERT_NE(stream, nullptr);
        stream->add_ref();
        const int channels = stream->channels;
        DecodedStream decoded;
        ASSERT_TRUE(RunOnStack(kDecodeStackBytes, [&] { decoded = DecodeToEnd(*stream); }));
        const double seconds = static_cast<double>(decoded.frames(channels)) / stream->frequency;
        for (int c = 0; c < channels; ++c) {
            const bool low_frequency = fixture.low_frequency_last && c == channels - 1;
            const double frequency = low_frequency ? 55.0 : 220.0 * (c + 1);
            int crossings = 0;
            double energy = 0;
            for (std::int64_t i = channels + c;
                 i < static_cast<std::int64_t>(decoded.samples.size()); i += channels) {
                const int previous = decoded.samples[static_cast<size_t>(i - channels)];
                const int current = decoded.samples[static_cast<size_t>(i)];
                if ((previous < 0) != (current < 0)) ++crossings;
                energy += static_cast<double>(current) * current;
            }
            EXPECT_NEAR(crossings / (2.0 * seconds), frequency, frequency * 0.03)
                << "channel " << c;
            if (low_frequency) continue;
            const double rms = std::sqrt(energy / static_cast<double>(decoded.frames(channels)));
            EXPECT_NEAR(rms, 16384 / std::sqrt(2.0), 16384 * 0.05) << "channel " << c;
        }
        stream->release();
    }
}

}  // namespace
}  // namespace audio_test
