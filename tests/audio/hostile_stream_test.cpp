// Hand-built hostile streams (tests/audio/fixtures/hostile_streams.cpp) through
// the loaded plug-in, as a host meets them: each is refused at open with a
// clear error, or decodes to its end, with no fault, on a small stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "audio/support/audio_host.h"
#include "audio/support/small_stack.h"
#include "audio/support/stream_reader.h"
#include "audio/support/vorbis_oracle.h"
#include "hostile_streams.h"
#include "plugins/audio/codec/stb_audio_data.h"
#include "plugins/audio/codec/vorbis_comment_check.h"

namespace audio_test {
namespace {

using vorbis_fixture::HostileStream;

// A few calls per packet at most; a stream that stalls in Ready fails.
constexpr long kCallLimit = 1000;

struct Outcome {
    bool opened = false;
    DecodedStream decoded;
};

Outcome OpenAndDecode(LoadedCodec& loaded, const HostileStream& stream) {
    loaded.host.memory.AddFile(stream.name, AsString(stream.bytes));
    Outcome outcome;
    qx::AudioData* opened = loaded.codec->Open(("mem/" + stream.name).c_str());
    if (!opened) return outcome;
    outcome.opened = true;
    opened->add_ref();
    outcome.decoded = DecodeToEnd(*opened, kCallLimit);
    opened->release();
    return outcome;
}

TEST(AudioHostileStream, EachIsRefusedAtOpenOrDecodesToItsEnd) {
    LoadedCodec loaded;
    ASSERT_NE(loaded.codec, nullptr);
    for (const HostileStream& stream : vorbis_fixture::HostileStreams()) {
        SCOPED_TRACE(stream.name);
        Outcome outcome;
        ASSERT_TRUE(
            RunOnStack(kDecodeStackBytes, [&] { outcome = OpenAndDecode(loaded, stream); }));
        if (stream.expect == HostileStream::Expect::Refused) {
            EXPECT_FALSE(outcome.opened);
        } else {
            ASSERT_TRUE(outcome.opened);
            EXPECT_TRUE(outcome.decoded.ended);
        }
    }
}

// Refused streams leave the stream closed with the decoder's error for a bad
// header or an allocation refused: never a half-open decoder.
TEST(AudioHostileStream, RefusalsNameAnInvalidSetupOrOutOfMemory) {
    AudioHost host;
    qx::g_filesystem = &host.filesystem;
    for (const HostileStream& stream : vorbis_fixture::HostileStreams()) {
        if (stream.expect != HostileStream::Expect::Refused) continue;
        SCOPED_TRACE(stream.name);
        host.memory.AddFile("h.ogg", AsString(stream.bytes));
        qx::STBAudioData data;
        ASSERT_FALSE(data.Open("mem/h.ogg"));
        EXPECT_EQ(data.decoder, nullptr);
        EXPECT_TRUE(data.open_error == VORBIS_invalid_setup || data.open_error == VORBIS_outofmem)
            << "error " << data.open_error;
    }
    qx::g_filesystem = nullptr;
}

// Each stream reaches the part it was made for: the comment-header cases stop
// at chimewell's own check, every other one passes it and meets stb_vorbis.
TEST(AudioHostileStream, OnlyTheCommentCasesStopAtTheCommentCheck) {
    for (const HostileStream& stream : vorbis_fixture::HostileStreams())
        EXPECT_EQ(qx::VorbisCommentHeaderFits(stream.bytes.data(), stream.bytes.size()),
                  !stream.comment_check)
            << stream.name;
}

// What each stream that decodes gives, in samples of all channels: a sparse
// book without a used entry fails its lookups and the packets around it
// decode; behind a frame cut to nothing by its granule, and behind a page
// search, the stream goes on (the first packet after either primes the
// window). Where the stream is valid, its samples are libvorbisfile's.
TEST(AudioHostileStream, DecodedStreamsGiveWhatTheirPacketsHold) {
    LoadedCodec loaded;
    ASSERT_NE(loaded.codec, nullptr);
    struct Expected {
        const char* name;
        std::size_t samples;
        bool valid;
    };
    const Expected kExpected[] = {
        {"valid_small", 896, true},
        {"empty_sparse_floor_book", 256, false},
        {"empty_sparse_residue_classbook", 256, false},
        {"mapping_16_submaps", 256, true},
        {"residue2_vector_past_buffer_end", 2 * 256, true},
        {"residue2_16ch_one_sample_partitions", 16 * 8192, true},
        {"first_packet_granule_0_last_page", 256, false},
        {"page_search_high_bytes", 256, false},
        {"end_granule_near_2e59", 768, false},
    };
    for (const HostileStream& stream : vorbis_fixture::HostileStreams()) {
        for (const Expected& expected : kExpected) {
            if (stream.name != expected.name) continue;
            SCOPED_TRACE(stream.name);
            const Outcome outcome = OpenAndDecode(loaded, stream);
            ASSERT_TRUE(outcome.opened);
            EXPECT_TRUE(outcome.decoded.ended);
            EXPECT_EQ(outcome.decoded.samples.size(), expected.samples);
            if (!expected.valid) continue;
            const OracleDecode oracle = DecodeWithVorbisfile(stream.bytes);
            ASSERT_TRUE(oracle.ok);
            EXPECT_EQ(outcome.decoded.samples.size(), oracle.samples.size());
            EXPECT_LE(MaxDifference(outcome.decoded.samples, oracle.samples), 2);
        }
    }
}

// A last page whose granule puts the end near 2^59 samples: the timestamps
// after it stop at the largest one a timestamp holds.
TEST(AudioHostileStream, AnEndPastWhatATimestampHoldsIsClamped) {
    LoadedCodec loaded;
    ASSERT_NE(loaded.codec, nullptr);
    for (const HostileStream& stream : vorbis_fixture::HostileStreams()) {
        if (stream.name != "end_granule_near_2e59") continue;
        const Outcome outcome = OpenAndDecode(loaded, stream);
        ASSERT_TRUE(outcome.opened);
        ASSERT_FALSE(outcome.decoded.calls.empty());
        EXPECT_TRUE(outcome.decoded.calls.back().timestamp ==
                    qx::time_value::from_milliseconds(std::numeric_limits<std::int32_t>::max()));
        return;
    }
    FAIL() << "no such stream";
}

// The committed copies (the fuzz drivers' seeds) are what the builder writes.
TEST(AudioHostileStream, CommittedCopiesAreWhatTheBuilderWrites) {
    for (const HostileStream& stream : vorbis_fixture::HostileStreams())
        EXPECT_EQ(ReadFixture("hostile/" + stream.name + ".ogg"), stream.bytes)
            << stream.name
            << ": run scripts/make-audio-fixtures <hostile_stream_writer> "
               "tests/audio/fixtures/hostile hostile";
}

}  // namespace
}  // namespace audio_test
