// The stream's own rules, looked at from inside (the codec library linked
// into the test): the pending skip, Open's failure paths, a second Open,
// calls without a decoder, and the sizes a host uses for its buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio/support/audio_host.h"
#include "audio/support/stream_reader.h"
#include "audio/support/vorbis_oracle.h"
#include "foundation/assert.h"
#include "foundation/filesystem.h"
#include "plugins/audio/codec/stb_audio_codec.h"
#include "plugins/audio/codec/stb_audio_data.h"

namespace audio_test {
namespace {

// This executable's own module globals stand for the plug-in's.
class InProcess : public ::testing::Test {
protected:
    // The codec reads both globals when it opens files and logs, so they are set before a test
    // body constructs or opens a stream.
    InProcess() {
        qx::g_filesystem = &host.filesystem;
        qx::g_log_system = &host.log;
    }
    // This body runs before the member host is destroyed, so the globals do not outlive what they
    // point at. Each test gets a new fixture object, so a test may null a global itself without
    // affecting the next one.
    ~InProcess() override {
        qx::g_filesystem = nullptr;
        qx::g_log_system = nullptr;
    }

    // The file is stored under its bare name; tests open it with "mem/" in front.
    void AddFixture(const std::string& name) {
        host.memory.AddFile(name, AsString(ReadFixture(name)));
    }

    AudioHost host;
};

using AudioStreamLifecycle = InProcess;

// Two streams on the same file are decoded in lockstep and only one is given a skip, so the
// untouched stream supplies the expected samples, timestamp and following frame.
TEST_F(AudioStreamLifecycle, PendingSkipDropsTheFrontOfTheNextFrameOnly) {
    struct Case {
        const char* fixture;
        int skip_before_call;  // the skip is set before this Decode call (0 is the first)
        int skip;
        int frame;  // samples per channel of that frame
    };
    const Case cases[] = {
        {"sine_48k_stereo_10s.ogg", 6, 300, 1024},   // (1024 - 300) samples come out
        {"sine_48k_stereo_10s.ogg", 6, 1023, 1024},  // only the last sample
        {"sine_8k_mono_5s.ogg", 3, 300, 256},        // longer than the frame: nothing comes out
        {"sine_48k_stereo_10s.ogg", 0, 300,
         0},  // the first Decode yields nothing: the skip is lost
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + ", skip " + std::to_string(c.skip) + " before call " +
                     std::to_string(c.skip_before_call));
        AddFixture(c.fixture);
        const std::string path = std::string("mem/") + c.fixture;
        qx::STBAudioData plain, skipped;
        ASSERT_TRUE(plain.Open(path.c_str()));
        ASSERT_TRUE(skipped.Open(path.c_str()));
        qx::time_value plain_time, skipped_time;
        // Both streams must make the same number of calls, or the next Decode would return
        // different frames and the comparison would mean nothing.
        for (int call = 0; call < c.skip_before_call; ++call) {
            DecodeOnce(plain, &plain_time);
            DecodeOnce(skipped, &skipped_time);
        }
        skipped.skip_samples = c.skip;
        const std::vector<std::int16_t> whole = DecodeOnce(plain, &plain_time);
        const std::vector<std::int16_t> rest = DecodeOnce(skipped, &skipped_time);
        const std::int64_t channels = plain.channels;
        // The vector holds interleaved values, so 2048 values in stereo are a frame of 1024
        // samples per channel.
        const std::int64_t frame = static_cast<std::int64_t>(whole.size()) / channels;
        ASSERT_EQ(frame, c.frame);
        // A frame of 1024 with a skip of 300 keeps 724 per channel, which is 1448 stereo values. A
        // frame of 256 with the same skip is clamped to 0 instead of going to -44.
        const std::int64_t kept = std::max<std::int64_t>(0, frame - c.skip);
        EXPECT_EQ(static_cast<std::int64_t>(rest.size()), kept * channels);
        // The kept part is compared with the tail of the whole frame, starting 300 * 2 = 600
        // values in for the first case. No tolerance is needed because the same decoder produced
        // both.
        EXPECT_EQ(MaxDifference(rest, whole, (frame - kept) * channels), 0);
        EXPECT_TRUE(skipped_time == plain_time) << "the timestamp is the frame's end either way";
        // The skip is spent by one call even when the frame was too short for it: the 44 samples
        // left over from 300 - 256 are not carried into the next frame.
        EXPECT_EQ(skipped.skip_samples, 0);
        EXPECT_EQ(DecodeOnce(skipped, &skipped_time), DecodeOnce(plain, &plain_time))
            << "the next frame is whole";
    }
}

TEST_F(AudioStreamLifecycle, OpenTakesTheHeadersAndKeepsTheRestBuffered) {
    for (const char* fixture :
         {"sine_48k_stereo_10s.ogg", "short_44k_mono_0.25s.ogg", "sine_8k_mono_5s.ogg"}) {
        SCOPED_TRACE(fixture);
        AddFixture(fixture);
        const std::vector<unsigned char> bytes = ReadFixture(fixture);
        qx::STBAudioData stream;
        ASSERT_TRUE(stream.Open((std::string("mem/") + fixture).c_str()));
        ASSERT_EQ(stream.buffer.count, 16384u);
        // A file shorter than the buffer is read whole, so the smaller of the two sizes is what
        // the first read delivered.
        const std::uint64_t first_read = std::min<std::uint64_t>(bytes.size(), 16384);
        EXPECT_GT(stream.open_consumed, 0);
        EXPECT_EQ(stream.buffered, first_read - static_cast<std::uint64_t>(stream.open_consumed));
        EXPECT_EQ(0, std::memcmp(stream.buffer.data, bytes.data() + stream.open_consumed,
                                 stream.buffered))
            << "the unconsumed bytes were moved to the front";
        EXPECT_EQ(stream.open_error, 0);
        EXPECT_EQ(stream.skip_samples, 0);
        // The reported size is derived from the file's byte count alone, so it is not the exact
        // decoded length.
        EXPECT_EQ(stream.GetDataSize(), static_cast<qx::i64>(bytes.size()) * 16);
        EXPECT_EQ(stream.GetMaxChunkSize(), stream.channels * stream.info.max_frame_size * 4);
        EXPECT_EQ(stream.GetState(), qx::AudioDataState::Ready);
    }
}

TEST_F(AudioStreamLifecycle, ABufferOfMaxChunkSizeHoldsEveryFrame) {
    // A long block followed by a short one comes out up to where the short
    // one starts: more than max_frame_size samples, yet within the chunk.
    for (const char* fixture : {"noise_48k_stereo_2s.ogg", "m8_48k_1s.ogg"}) {
        SCOPED_TRACE(fixture);
        AddFixture(fixture);
        qx::STBAudioData stream;
        ASSERT_TRUE(stream.Open((std::string("mem/") + fixture).c_str()));
        // The factor 4 in the chunk size is two bytes per sample times two for long frames. In
        // stereo with a max_frame_size of 1024 that is 8192 bytes, room for 2048 samples per
        // channel, and half of it is exactly max_frame_size samples.
        const qx::i64 chunk = stream.GetMaxChunkSize();
        const DecodedStream decoded = DecodeToEnd(stream);
        ASSERT_TRUE(decoded.ended);
        std::int64_t largest = 0;
        for (const DecodeCall& call : decoded.calls) largest = std::max(largest, call.bytes);
        EXPECT_LE(largest, chunk);
        EXPECT_GT(largest, chunk / 2) << "some frame is longer than max_frame_size";
    }
}

// The hook and the sink below are lambdas without captures, so they share their state with the
// test through these two globals.
qx::u32 g_failing_size = 0;
std::vector<std::string> g_asserts;

TEST_F(AudioStreamLifecycle, FailedOpensLeaveNoDecoderAndFreeWhatTheyShould) {
    AddFixture("sine_48k_stereo_10s.ogg");
    host.memory.AddFile("text.ogg", "not audio\n");
    {
        qx::STBAudioData stream;
        EXPECT_FALSE(stream.Open("mem/missing.ogg"));
        EXPECT_EQ(stream.file, nullptr);
        EXPECT_EQ(stream.GetState(), qx::AudioDataState::Closed);
    }
    {
        qx::STBAudioData stream;
        EXPECT_FALSE(stream.Open("mem/text.ogg"));
        EXPECT_EQ(stream.file, nullptr) << "a file that is not Vorbis is let go at once";
        // Checked while the stream still exists, so it is Open that let the file go and not the
        // destructor.
        EXPECT_EQ(host.memory.live_files(), 0);
    }
    {
        // The buffer cannot be had: the array reports it, the file stays
        // with the stream until the stream goes.
        g_failing_size = 16384;
        g_asserts.clear();
        // Only requests of exactly this size fail; allocations of other sizes during Open go
        // through as usual.
        const auto previous_hook = qx::testing::set_allocation_failure_hook(
            [](std::size_t bytes) { return bytes == g_failing_size; });
        const auto previous_sink =
            qx::testing::set_assert_sink([](const char*, int, const char*, const char* condition,
                                            const char*) { g_asserts.push_back(condition); });
        // Allocated with new so that the delete can sit between the two live_files checks and show
        // that destruction releases the file.
        auto* stream = new qx::STBAudioData;
        EXPECT_FALSE(stream->Open("mem/sine_48k_stereo_10s.ogg"));
        // Both are restored before the first check that follows, and nothing in between can leave
        // the block early, so later allocations and asserts are unaffected.
        qx::testing::set_allocation_failure_hook(previous_hook);
        qx::testing::set_assert_sink(previous_sink);
        EXPECT_EQ(g_asserts, (std::vector<std::string>{"p != nullptr"}));
        EXPECT_EQ(stream->GetState(), qx::AudioDataState::Closed);
        EXPECT_EQ(host.memory.live_files(), 1);
        delete stream;
        EXPECT_EQ(host.memory.live_files(), 0);
    }
}

TEST_F(AudioStreamLifecycle, CallsWithoutADecoderDoNothing) {
    AddFixture("sine_48k_stereo_10s.ogg");
    // One stream never had a decoder, the other had one, decoded with it and lost it in Close;
    // both must behave alike.
    qx::STBAudioData never_opened;
    qx::STBAudioData closed;
    ASSERT_TRUE(closed.Open("mem/sine_48k_stereo_10s.ogg"));
    qx::time_value decoded_at;
    DecodeOnce(closed, &decoded_at);
    closed.Close();
    for (qx::STBAudioData* stream : {&never_opened, &closed}) {
        // Recognisable values go in, so a Decode that wrote to the timestamp or the start of the
        // buffer before noticing the missing decoder would show up.
        qx::time_value timestamp(3, 4);
        qx::i16 out[4] = {1, 2, 3, 4};
        EXPECT_EQ(stream->Decode(out, &timestamp), 0);
        EXPECT_TRUE(timestamp == qx::time_value(3, 4));
        EXPECT_EQ(out[0], 1);
        EXPECT_FALSE(stream->Seek(qx::time_value(1, 0)));
        // Time zero is tried separately because rewinding to the start must be refused as well.
        EXPECT_FALSE(stream->Seek(qx::time_value(0, 0)));
        EXPECT_EQ(stream->GetMaxChunkSize(), 0);
        EXPECT_EQ(stream->GetDataSize(), 0);
        EXPECT_EQ(stream->GetState(), qx::AudioDataState::Closed);
    }
    EXPECT_NE(closed.file, nullptr) << "Close keeps the file";
}

TEST_F(AudioStreamLifecycle, SecondOpenStartsAfreshOnTheNewFile) {
    AddFixture("sine_48k_stereo_10s.ogg");
    AddFixture("short_44k_mono_0.25s.ogg");
    const OracleDecode oracle = DecodeWithVorbisfile(FixtureDir() + "/short_44k_mono_0.25s.ogg");
    qx::STBAudioData stream;
    ASSERT_TRUE(stream.Open("mem/sine_48k_stereo_10s.ogg"));
    qx::time_value timestamp;
    for (int i = 0; i < 5; ++i) DecodeOnce(stream, &timestamp);
    // If the second Open kept either of these, the sample count and the comparison at the end
    // would be off.
    ASSERT_TRUE(stream.Seek(qx::time_value(4, 0)));  // leaves a held frame and a skip behind
    const std::string before = host.LogText();
    ASSERT_TRUE(stream.Open("mem/short_44k_mono_0.25s.ogg"));
    // The message is 21 characters long with its newline, and it must be the first text the second
    // Open logs.
    EXPECT_EQ(host.LogText().substr(before.size(), 21), "Vorbis stream closed\n")
        << "the first decoder was closed";
    EXPECT_EQ(stream.channels, 1);
    EXPECT_EQ(stream.frequency, 44100u);
    EXPECT_EQ(host.memory.live_files(), 1) << "the first file was let go";
    const DecodedStream decoded = DecodeToEnd(stream);
    EXPECT_EQ(decoded.frames(1), oracle.frames);
    EXPECT_LE(MaxDifference(decoded.samples, oracle.samples), 2);
}

// Works out the held frame's place from the decoder's position and checks that the skip lands
// exactly on the target sample.
TEST_F(AudioStreamLifecycle, SeekHoldsTheTargetFrameForTheNextDecode) {
    AddFixture("sine_48k_stereo_10s.ogg");
    qx::STBAudioData stream;
    ASSERT_TRUE(stream.Open("mem/sine_48k_stereo_10s.ogg"));
    for (int ms : {1500, 3333, 7000, 9000}) {
        SCOPED_TRACE(ms);
        ASSERT_TRUE(stream.Seek(qx::time_value(ms / 1000, (ms % 1000) * 1000000)));
        ASSERT_NE(stream.held_outputs, nullptr);
        EXPECT_GE(stream.skip_samples, 0);
        EXPECT_LT(stream.skip_samples, stream.held_samples);
        // The position is taken before Decode, while held_samples and skip_samples still describe
        // the held frame. The decoder has already passed that frame, so its offset is the frame's
        // end.
        const std::int64_t frame_end = stb_vorbis_get_sample_offset(stream.decoder);
        const std::int64_t frame_start = frame_end - stream.held_samples;
        // At 48 samples per millisecond, 1500 ms is sample 72000. If the held frame had 1024
        // samples and ended at 72500, it would start at 71476, the skip would be 524, and the next
        // Decode would give 500 samples per channel, or 1000 values.
        EXPECT_EQ(frame_start + stream.skip_samples, ms * 48)
            << "the skip counts from the held frame's start";
        qx::time_value timestamp;
        EXPECT_EQ(static_cast<std::int64_t>(DecodeOnce(stream, &timestamp).size()),
                  2 * (frame_end - ms * 48));
        EXPECT_TRUE(timestamp == TimestampAt(frame_end, 48000));
        EXPECT_EQ(stream.held_outputs, nullptr);
    }
}

TEST_F(AudioStreamLifecycle, WorksWithoutALogAndRefusesWithoutAFileSystem) {
    AddFixture("short_44k_mono_0.25s.ogg");
    // Opening and releasing must both cope with a null log; the host's log object still exists, so
    // its text can be checked for staying empty.
    qx::g_log_system = nullptr;
    qx::STBAudioCodec codec;
    qx::AudioData* stream = codec.Open("mem/short_44k_mono_0.25s.ogg");
    ASSERT_NE(stream, nullptr);
    // The reference taken here is given back at once, which ends the stream and its hold on the
    // file; the live_files check at the end depends on it.
    stream->add_ref();
    stream->release();
    EXPECT_EQ(host.LogText(), "");
    // The log is still null here, so the refusal has to work without either global. The file count
    // is read from the host directly and does not need them.
    qx::g_filesystem = nullptr;
    EXPECT_EQ(codec.Open("mem/short_44k_mono_0.25s.ogg"), nullptr);
    EXPECT_EQ(host.memory.live_files(), 0);
}

}  // namespace
}  // namespace audio_test
