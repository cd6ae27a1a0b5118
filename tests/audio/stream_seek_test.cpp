// Seeking through the loaded plug-in: every seek lands exactly on its target
// sample (checked against libvorbisfile), ends after a bounded number of reads,
// restarts like a fresh Open below 1,024 samples and parks at the end for
// targets past it. A chained file seeks within its first logical stream only.
// Seeks and the decoding after them run on a thread with a small stack.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "audio/support/audio_host.h"
#include "audio/support/counting_driver.h"
#include "audio/support/small_stack.h"
#include "audio/support/stream_reader.h"
#include "audio/support/vorbis_oracle.h"

namespace audio_test {
namespace {

qx::time_value Milliseconds(std::int64_t ms) {
    return qx::time_value(static_cast<qx::i32>(ms / 1000),
                          static_cast<qx::i32>(ms % 1000) * 1000000);
}

struct SeekFixture {
    std::string dir;  // FixtureDir() or LargeFixtureDir()
    std::string file;
    std::string reference = "";  // the file whose samples the stream gives, when not file itself
};

class SeekHarness {
public:
    explicit SeekHarness(const SeekFixture& fixture)
        : directory(loaded.host.filesystem.MakeDriver<qx::host::DirectoryFileDriver>(
              fixture.dir.c_str())),
          counting(loaded.host.filesystem.MakeDriver<CountingDriver>(directory)) {
        loaded.host.filesystem.AddMount("counted/", counting);
        const std::string& reference = fixture.reference.empty() ? fixture.file : fixture.reference;
        oracle = DecodeWithVorbisfile(fixture.dir + "/" + reference);
        if (loaded.codec) stream = loaded.codec->Open(("counted/" + fixture.file).c_str());
        if (stream) stream->add_ref();
    }
    ~SeekHarness() {
        if (stream) stream->release();
    }

    bool ok() const { return oracle.ok && stream != nullptr; }
    std::int64_t TargetOf(std::int64_t ms) const {
        return ms * static_cast<std::int64_t>(oracle.rate) / 1000;
    }

    // Seeks to ms and checks what the next two Decodes return.
    void ExpectSeekLands(std::int64_t ms) {
        ASSERT_TRUE(RunOnStack(kDecodeStackBytes, [&] { ExpectSeekLandsOnThisThread(ms); }));
    }
    void ExpectSeekLandsOnThisThread(std::int64_t ms) {
        const std::int64_t target = TargetOf(ms);
        SCOPED_TRACE("seek to " + std::to_string(ms) + " ms, sample " + std::to_string(target));
        const long reads_before = counting.reads();
        ASSERT_TRUE(stream->Seek(Milliseconds(ms)));
        max_seek_reads = std::max(max_seek_reads, counting.reads() - reads_before);

        const std::int64_t start = target < 1024 ? 0 : target;
        const std::int64_t channels = oracle.channels;
        if (start >= oracle.frames) {
            qx::time_value timestamp;
            EXPECT_EQ(stream->GetState(), qx::AudioDataState::Ended);
            EXPECT_TRUE(DecodeOnce(*stream, &timestamp).empty());
            EXPECT_TRUE(timestamp == TimestampAt(oracle.frames, stream->frequency));
            return;
        }
        EXPECT_EQ(stream->GetState(), qx::AudioDataState::Ready);
        qx::time_value timestamp;
        std::vector<std::int16_t> first = DecodeOnce(*stream, &timestamp);
        if (target < 1024) {
            // A restart: exactly what a fresh Open gives, an empty first frame included.
            EXPECT_TRUE(first.empty());
            EXPECT_TRUE(timestamp == TimestampAt(0, stream->frequency));
            first = DecodeOnce(*stream, &timestamp);
        }
        ASSERT_FALSE(first.empty());
        EXPECT_LE(MaxDifference(first, oracle.samples, start * channels), 2);
        const std::int64_t after_first = start + static_cast<std::int64_t>(first.size()) / channels;
        EXPECT_TRUE(timestamp == TimestampAt(after_first, stream->frequency));
        const std::vector<std::int16_t> second = DecodeOnce(*stream, &timestamp);
        EXPECT_LE(MaxDifference(second, oracle.samples, after_first * channels), 2)
            << "decoding goes on seamlessly";
    }

    LoadedCodec loaded;
    qx::host::DirectoryFileDriver& directory;
    CountingDriver& counting;
    OracleDecode oracle;
    qx::AudioData* stream = nullptr;
    long max_seek_reads = 0;
};

std::vector<SeekFixture> SeekFixtures() {
    std::vector<SeekFixture> fixtures;
    for (const char* file :
         {"sine_48k_stereo_10s.ogg", "sine_44k_mono_60s.ogg", "sine_8k_mono_5s.ogg",
          "sine_8k_stereo_5s.ogg", "short_44k_mono_0.25s.ogg", "noise_48k_stereo_2s.ogg",
          "m8_48k_1s.ogg", "sine_44k_5.1_4s.ogg", "click_44k_stereo_6s.ogg"})
        fixtures.push_back({FixtureDir(), file});
    // The second link's pages must not pass for the first one's.
    fixtures.push_back({FixtureDir(), "chained_44k_stereo.ogg", "sine_44k_stereo_5s.ogg"});
    if (!LargeFixtureDir().empty())
        fixtures.push_back({LargeFixtureDir(), "noise_48k_stereo_30s.ogg"});
    return fixtures;
}

TEST(AudioStreamSeek, RandomTargetsLandOnTheirSampleAndEndsAreClamped) {
    for (const SeekFixture& fixture : SeekFixtures()) {
        SCOPED_TRACE(fixture.file);
        SeekHarness harness(fixture);
        ASSERT_TRUE(harness.ok());
        const std::int64_t duration_ms = harness.oracle.frames * 1000 / harness.oracle.rate;
        std::mt19937_64 random(20240611);
        std::vector<std::int64_t> targets;
        for (int i = 0; i < 200; ++i)
            targets.push_back(static_cast<std::int64_t>(random() % duration_ms));
        // The last whole millisecond, the exact end and well past it; then
        // both sides of the restart threshold, and back into the middle.
        targets.insert(
            targets.end(),
            {duration_ms - 1, duration_ms, duration_ms + 100000, 0,
             1023 * 1000 / harness.oracle.rate,
             (1024 * 1000 + harness.oracle.rate - 1) / harness.oracle.rate, duration_ms / 2});
        for (std::int64_t ms : targets) {
            harness.ExpectSeekLands(ms);
            if (HasFatalFailure()) return;
        }
        // At most 40 probes and one more for the best, each filling the 16 KB
        // buffer (a directory read, and one more that finds the end), then a
        // scan that reads at most the file once more, a buffer at a time.
        const long buffers = static_cast<long>(harness.stream->GetDataSize() / 16 / 16384) + 1;
        EXPECT_LE(harness.max_seek_reads, 2 * 41 + 2 * (buffers + 1));
    }
}

// Past the end the stream is Ended and gives the end's timestamp, whatever
// came before the seek: nothing, half the stream, or the whole of it.
TEST(AudioStreamSeek, PastTheEndGivesTheEndTimestampInEveryHistory) {
    enum class History { JustOpened, MidStream, AfterEnded };
    const std::string dir = FixtureDir();
    const SeekFixture fixtures[] = {{dir, "sine_48k_stereo_10s.ogg"},
                                    {dir, "sine_8k_mono_5s.ogg"},
                                    {dir, "short_44k_mono_0.25s.ogg"},
                                    {dir, "click_44k_stereo_6s.ogg"},
                                    {dir, "chained_44k_stereo.ogg", "sine_44k_stereo_5s.ogg"}};
    for (const SeekFixture& fixture : fixtures) {
        for (const History history :
             {History::JustOpened, History::MidStream, History::AfterEnded}) {
            for (const std::int64_t beyond_ms : {100, 1000, 100000}) {
                SCOPED_TRACE(fixture.file + ", history " +
                             std::to_string(static_cast<int>(history)) + ", end + " +
                             std::to_string(beyond_ms) + " ms");
                SeekHarness harness(fixture);
                ASSERT_TRUE(harness.ok());
                qx::AudioData& stream = *harness.stream;
                const qx::time_value end = TimestampAt(harness.oracle.frames, stream.frequency);
                if (history == History::MidStream) {
                    for (int i = 0; i < 8; ++i) {
                        qx::time_value timestamp;
                        DecodeOnce(stream, &timestamp);
                    }
                } else if (history == History::AfterEnded) {
                    ASSERT_TRUE(DecodeToEnd(stream).ended);
                }
                const std::int64_t duration_ms = harness.oracle.frames * 1000 / harness.oracle.rate;
                ASSERT_TRUE(stream.Seek(Milliseconds(duration_ms + beyond_ms)));
                EXPECT_EQ(stream.GetState(), qx::AudioDataState::Ended);
                for (int call = 0; call < 2; ++call) {
                    qx::time_value timestamp = NotWritten();
                    EXPECT_TRUE(DecodeOnce(stream, &timestamp).empty());
                    EXPECT_TRUE(timestamp == end) << "call " << call << ": " << timestamp.seconds
                                                  << " s " << timestamp.nanoseconds << " ns";
                }
            }
        }
    }
}

TEST(AudioStreamSeek, PositionsBeyondThirtyTwoBitsOfMillisecondsTimesRate) {
    // 30 s and 59 s of 44.1 kHz: 59,000 ms * 44,100 exceeds 2^31.
    SeekHarness harness({FixtureDir(), "sine_44k_mono_60s.ogg"});
    ASSERT_TRUE(harness.ok());
    EXPECT_EQ(harness.TargetOf(30000), 30 * 44100);
    harness.ExpectSeekLands(30000);
    harness.ExpectSeekLands(59000);
}

TEST(AudioStreamSeek, ExtremeTimesEndOrRestart) {
    SeekHarness harness({FixtureDir(), "sine_48k_stereo_10s.ogg"});
    ASSERT_TRUE(harness.ok());
    // Seconds so large that milliseconds overflow 32 bits: past the end.
    ASSERT_TRUE(harness.stream->Seek(qx::time_value(2147483647, 999999999)));
    EXPECT_EQ(harness.stream->GetState(), qx::AudioDataState::Ended);
    qx::time_value timestamp;
    EXPECT_TRUE(DecodeOnce(*harness.stream, &timestamp).empty());
    // Before the start: a restart.
    ASSERT_TRUE(harness.stream->Seek(qx::time_value(-5, 0)));
    EXPECT_EQ(harness.stream->GetState(), qx::AudioDataState::Ready);
    const DecodedStream decoded = DecodeToEnd(*harness.stream);
    EXPECT_TRUE(decoded.ended);
    EXPECT_EQ(decoded.frames(2), harness.oracle.frames);
    EXPECT_LE(MaxDifference(decoded.samples, harness.oracle.samples), 2);
}

TEST(AudioStreamSeek, AfterCloseSeekFailsAndDecodeReturnsNothing) {
    SeekHarness harness({FixtureDir(), "sine_48k_stereo_10s.ogg"});
    ASSERT_TRUE(harness.ok());
    harness.stream->Close();
    EXPECT_FALSE(harness.stream->Seek(Milliseconds(5000)));
    EXPECT_FALSE(harness.stream->Seek(Milliseconds(0)));
    qx::time_value timestamp(7, 7);
    EXPECT_EQ(harness.stream->Decode(nullptr, &timestamp), 0);
    EXPECT_TRUE(timestamp == qx::time_value(7, 7)) << "the timestamp is left alone";
    EXPECT_EQ(harness.stream->GetState(), qx::AudioDataState::Closed);
}

}  // namespace
}  // namespace audio_test
