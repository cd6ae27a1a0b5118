// Damaged input through the loaded plug-in: files that are not Vorbis are
// refused, damage inside the audio is skipped, and every call returns after a
// bounded amount of reading: no stream stalls in Ready for ever.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "audio/support/audio_host.h"
#include "audio/support/counting_driver.h"
#include "audio/support/stream_reader.h"
#include "audio/support/vorbis_oracle.h"

namespace audio_test {
namespace {

using Bytes = std::vector<unsigned char>;

// Offset of the first Ogg page with a granule position, where the audio
// begins behind the three header packets.
size_t AudioStart(const Bytes& file) {
    size_t offset = 0;
    while (offset + 27 <= file.size()) {
        std::uint64_t granule = 0;
        for (int i = 7; i >= 0; --i) granule = granule << 8 | file[offset + 6 + i];
        if (granule != 0) return offset;
        const int segments = file[offset + 26];
        size_t length = 27 + segments;
        for (int i = 0; i < segments; ++i) length += file[offset + 27 + i];
        offset += length;
    }
    return file.size();
}

// Offsets of the Ogg pages of an intact file, in order.
std::vector<size_t> PageOffsets(const Bytes& file) {
    std::vector<size_t> offsets;
    size_t offset = 0;
    while (offset + 27 <= file.size()) {
        offsets.push_back(offset);
        const int segments = file[offset + 26];
        size_t length = 27 + segments;
        for (int i = 0; i < segments; ++i) length += file[offset + 27 + i];
        offset += length;
    }
    return offsets;
}

size_t Find(const Bytes& file, const std::string& text) {
    return std::search(file.begin(), file.end(), text.begin(), text.end()) - file.begin();
}

bool Before(const qx::time_value& a, const qx::time_value& b) {
    return a.seconds < b.seconds || (a.seconds == b.seconds && a.nanoseconds < b.nanoseconds);
}

// The plug-in stays mapped until the process ends, so that a leak report at
// exit can name the functions inside it.
class DamageHarness {
public:
    DamageHarness()
        : loaded(/*keep_mapped=*/true),
          counting(loaded.host.filesystem.MakeDriver<CountingDriver>(loaded.host.memory)) {
        loaded.host.filesystem.AddMount("counted/", counting);
    }

    qx::AudioData* Open(const Bytes& bytes, qx::u64 read_chunk = 0) {
        qx::host::MemoryFileDriver::Behaviour behaviour;
        behaviour.read_chunk = read_chunk;
        chunk = read_chunk ? read_chunk : 16384;
        loaded.host.memory.AddFile("damaged.ogg", AsString(bytes), behaviour);
        return loaded.codec->Open("counted/damaged.ogg");
    }

    // Decodes to the end; each Decode reads at most once, and the number of
    // calls is bounded by the size of the file (each call consumes, yields
    // or resynchronises).
    DecodedStream DecodeBounded(qx::AudioData& stream, size_t file_size) {
        DecodedStream result;
        const long max_calls = static_cast<long>(4 * file_size + 1000);
        long calls = 0;
        while (stream.GetState() == qx::AudioDataState::Ready && calls++ < max_calls) {
            const long before = counting.reads();
            qx::time_value timestamp;
            const std::vector<std::int16_t> out = DecodeOnce(stream, &timestamp);
            EXPECT_LE(counting.reads() - before, 1);
            // While the decoder does not know its position after a
            // resynchronisation the last timestamp stands; it never drops.
            if (!result.calls.empty()) {
                EXPECT_FALSE(Before(timestamp, result.calls.back().timestamp));
            }
            result.calls.push_back({static_cast<std::int64_t>(out.size()) * 2, timestamp, 0});
            result.samples.insert(result.samples.end(), out.begin(), out.end());
        }
        result.ended = stream.GetState() == qx::AudioDataState::Ended;
        return result;
    }

    // Seeks are bounded too and always answer true while a decoder is held:
    // at most 41 probes that each fill the buffer, then a scan that reads the
    // file at most once more.
    void ExpectSeeksEnd(qx::AudioData& stream, size_t file_size) {
        const long reads_per_fill = static_cast<long>((16384 + chunk - 1) / chunk) + 1;
        const long scan_reads =
            static_cast<long>(file_size / chunk) + 2 * static_cast<long>(file_size / 16384 + 2);
        for (int ms : {0, 500, 2500, 5000, 9990, 20000}) {
            const long before = counting.reads();
            EXPECT_TRUE(stream.Seek(qx::time_value(ms / 1000, (ms % 1000) * 1000000))) << ms;
            EXPECT_LE(counting.reads() - before, 41 * reads_per_fill + scan_reads) << ms;
            const DecodedStream rest = DecodeBounded(stream, file_size);
            EXPECT_TRUE(rest.ended) << "after a seek to " << ms << " ms";
        }
    }

    LoadedCodec loaded;
    CountingDriver& counting;
    qx::u64 chunk = 16384;  // bytes per read of the file last opened
};

TEST(AudioStreamDamage, InputThatIsNoVorbisStreamIsRefused) {
    const Bytes good = ReadFixture("sine_48k_stereo_10s.ogg");
    const size_t setup = Find(good, "\x05vorbis");
    ASSERT_LT(setup, good.size());
    std::mt19937 random(99);
    Bytes noise(50000);
    for (unsigned char& byte : noise) byte = static_cast<unsigned char>(random());
    const std::string text_line = "[Section]\nkey = value\nThis is a text file, not a sound.\n";
    Bytes damaged_setup = good;
    for (size_t i = 0; i < 10; ++i) damaged_setup[setup + 100 + i] ^= 0xA5;

    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"text", Bytes(text_line.begin(), text_line.end())},
        {"random bytes", noise},
        {"truncated at 3000", Bytes(good.begin(), good.begin() + 3000)},
        {"truncated inside the setup header",
         Bytes(good.begin(), good.begin() + static_cast<long>(setup) + 200)},
        {"setup header damaged at byte 100", damaged_setup},
        // Found by fuzzing: stb would mask this codeword with an int overflow.
        {"a codebook with a 31-bit codeword", ReadFixture("regressions/codeword31.ogg")},
    };
    DamageHarness harness;
    ASSERT_NE(harness.loaded.codec, nullptr);
    for (const Case& c : cases) {
        EXPECT_EQ(harness.Open(c.bytes), nullptr) << c.name;
        EXPECT_EQ(harness.loaded.host.memory.live_files(), 0) << c.name;
    }
}

TEST(AudioStreamDamage, DamageInTheAudioIsSkippedAndDecodingRunsToTheEnd) {
    const Bytes good = ReadFixture("sine_48k_stereo_10s.ogg");
    const OracleDecode oracle = DecodeWithVorbisfile(good);
    ASSERT_TRUE(oracle.ok);
    const size_t audio = AudioStart(good);
    ASSERT_LT(audio + 30000, good.size());

    struct Case {
        const char* name;
        size_t offset;
        size_t length;
        int kind;  // 0: zeroed, 1: XOR-ed, 2: random bytes
        qx::u64 read_chunk;
    };
    const Case cases[] = {
        // A zeroed block where page headers should be makes stb's packet
        // check fail on every call until the decoder is flushed.
        {"5,000 zeroed bytes", 20000, 5000, 0, 0},
        {"5,000 zeroed bytes, 700-byte reads", 20000, 5000, 0, 700},
        {"300 XOR-ed bytes", audio + 12000, 300, 1, 0},
        {"2,000 random bytes", audio + 8000, 2000, 2, 0},
    };
    const std::int64_t tail = 24000;  // the last half second is clean again
    std::mt19937 random(5);
    DamageHarness harness;
    ASSERT_NE(harness.loaded.codec, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = good;
        for (size_t i = c.offset; i < c.offset + c.length; ++i)
            bytes[i] = c.kind == 0   ? 0
                       : c.kind == 1 ? bytes[i] ^ 0x5A
                                     : static_cast<unsigned char>(random());
        qx::AudioData* stream = harness.Open(bytes, c.read_chunk);
        ASSERT_NE(stream, nullptr);
        stream->add_ref();
        const DecodedStream decoded = harness.DecodeBounded(*stream, bytes.size());
        EXPECT_TRUE(decoded.ended);
        const std::int64_t frames = decoded.frames(2);
        EXPECT_LT(frames, oracle.frames) << "some audio is lost";
        ASSERT_GT(frames, tail);
        EXPECT_LE(MaxDifference(std::vector<std::int16_t>(decoded.samples.begin(),
                                                          decoded.samples.begin() + 2 * 4800),
                                oracle.samples),
                  2)
            << "the audio before the damage is intact";
        EXPECT_LE(MaxDifference(std::vector<std::int16_t>(decoded.samples.end() - 2 * tail,
                                                          decoded.samples.end()),
                                oracle.samples, 2 * (oracle.frames - tail)),
                  2)
            << "decoding resynchronised and reached the true end";
        harness.ExpectSeeksEnd(*stream, bytes.size());
        stream->release();
    }
}

TEST(AudioStreamDamage, ABrokenPageHeaderInTheLastBufferIsSkippedToo) {
    // The file has been read to its end, so the buffer no longer fills; the
    // decoder still refuses the broken header on every call, and the pages
    // behind it are still to be decoded.
    const Bytes good = ReadFixture("noise_48k_stereo_2s.ogg");
    const OracleDecode oracle = DecodeWithVorbisfile(good);
    ASSERT_TRUE(oracle.ok);
    const std::vector<size_t> pages = PageOffsets(good);
    ASSERT_GE(pages.size(), 4u);
    const size_t broken = pages[pages.size() - 3];  // two whole pages follow
    ASSERT_LT(good.size() - broken, 16384u);
    Bytes bytes = good;
    std::fill(bytes.begin() + static_cast<long>(broken),
              bytes.begin() + static_cast<long>(broken) + 64, 0);

    DamageHarness harness;
    ASSERT_NE(harness.loaded.codec, nullptr);
    qx::AudioData* stream = harness.Open(bytes);
    ASSERT_NE(stream, nullptr);
    stream->add_ref();
    const DecodedStream decoded = harness.DecodeBounded(*stream, bytes.size());
    EXPECT_TRUE(decoded.ended);
    const std::int64_t tail = 2048;
    ASSERT_GT(decoded.frames(2), tail);
    EXPECT_LE(MaxDifference(std::vector<std::int16_t>(decoded.samples.end() - 2 * tail,
                                                      decoded.samples.end()),
                            oracle.samples, 2 * (oracle.frames - tail)),
              2)
        << "decoding resynchronised and reached the true end";
    EXPECT_TRUE(decoded.calls.back().timestamp == TimestampAt(oracle.frames, 48000));

    // A target just behind the page the decoder resynchronises on: the seek
    // starts from a page before the broken one and scans through it.
    std::int64_t resync_granule = 0;
    for (int i = 7; i >= 0; --i)
        resync_granule = resync_granule << 8 | good[pages[pages.size() - 2] + 6 + i];
    const std::int64_t ms = (resync_granule + 1100) * 1000 / 48000;
    ASSERT_TRUE(stream->Seek(qx::time_value(0, static_cast<qx::i32>(ms) * 1000000)));
    EXPECT_EQ(stream->GetState(), qx::AudioDataState::Ready);
    qx::time_value timestamp;
    const std::vector<std::int16_t> first = DecodeOnce(*stream, &timestamp);
    ASSERT_FALSE(first.empty());
    EXPECT_LE(MaxDifference(first, oracle.samples, ms * 48 * 2), 2);
    stream->release();
}

TEST(AudioStreamDamage, TruncatedFilesEndWhereTheirDataEnds) {
    const Bytes good = ReadFixture("sine_48k_stereo_10s.ogg");
    const OracleDecode oracle = DecodeWithVorbisfile(good);
    const size_t audio = AudioStart(good);
    DamageHarness harness;
    ASSERT_NE(harness.loaded.codec, nullptr);
    for (size_t length : {audio, audio + 1, good.size() / 2, good.size() - 1}) {
        SCOPED_TRACE("truncated at " + std::to_string(length));
        const Bytes bytes(good.begin(), good.begin() + static_cast<long>(length));
        qx::AudioData* stream = harness.Open(bytes);
        ASSERT_NE(stream, nullptr) << "the headers are complete";
        stream->add_ref();
        const DecodedStream decoded = harness.DecodeBounded(*stream, bytes.size());
        EXPECT_TRUE(decoded.ended);
        EXPECT_LE(decoded.frames(2), oracle.frames);
        EXPECT_LE(MaxDifference(decoded.samples, oracle.samples), 2)
            << "what comes out is the file's start";
        harness.ExpectSeeksEnd(*stream, bytes.size());
        stream->release();
    }
}

// A medium that fails part-way: Read returns 0 from some offset on although
// the file is not at its end. The stream gives what it could read and ends
// instead of answering Ready for ever; seeks still end too.
TEST(AudioStreamDamage, ReadsFailingBeforeTheEndEndTheStream) {
    const Bytes good = ReadFixture("sine_48k_stereo_10s.ogg");
    const OracleDecode oracle = DecodeWithVorbisfile(good);
    DamageHarness harness;
    ASSERT_NE(harness.loaded.codec, nullptr);
    for (const qx::u64 read_chunk : {qx::u64{0}, qx::u64{1000}}) {
        for (const size_t fail_from :
             {size_t{16384}, size_t{20000}, good.size() / 2, good.size() - 100}) {
            SCOPED_TRACE("reads of " + std::to_string(read_chunk) + " bytes failing from " +
                         std::to_string(fail_from));
            qx::host::MemoryFileDriver::Behaviour behaviour;
            behaviour.read_chunk = read_chunk;
            behaviour.fail_reads_from = fail_from;
            harness.chunk = read_chunk ? read_chunk : 16384;
            harness.loaded.host.memory.AddFile("failing.ogg", AsString(good), behaviour);
            qx::AudioData* stream = harness.loaded.codec->Open("counted/failing.ogg");
            ASSERT_NE(stream, nullptr);
            stream->add_ref();
            const DecodedStream decoded = harness.DecodeBounded(*stream, good.size());
            EXPECT_TRUE(decoded.ended);
            EXPECT_GT(decoded.frames(2), 0);
            EXPECT_LT(decoded.frames(2), oracle.frames);
            EXPECT_LE(MaxDifference(decoded.samples, oracle.samples), 2)
                << "what comes out is the file's start";
            harness.ExpectSeeksEnd(*stream, good.size());
            stream->release();
        }
    }
}

TEST(AudioStreamDamage, FlippedBytesAnywhereNeverHang) {
    const Bytes good = ReadFixture("noise_48k_stereo_2s.ogg");
    std::mt19937 random(1234);
    DamageHarness harness;
    ASSERT_NE(harness.loaded.codec, nullptr);
    for (int round = 0; round < 40; ++round) {
        Bytes bytes = good;
        const int flips = 1 + round % 8;
        for (int i = 0; i < flips; ++i)
            bytes[random() % bytes.size()] ^= static_cast<unsigned char>(1 + random() % 255);
        SCOPED_TRACE("round " + std::to_string(round));
        qx::AudioData* stream = harness.Open(bytes, round % 2 ? 1500 : 0);
        if (!stream) continue;  // the flips hit the headers
        stream->add_ref();
        EXPECT_TRUE(harness.DecodeBounded(*stream, bytes.size()).ended);
        harness.ExpectSeeksEnd(*stream, bytes.size());
        stream->release();
    }
}

}  // namespace
}  // namespace audio_test
