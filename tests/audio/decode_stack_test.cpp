// The stack a stream needs: whatever a file's setup header says (16 channels,
// 8192-sample blocks, a residue with one-sample partitions over all of them),
// opening it and decoding it to the end stays within a small fixed amount, so
// a host may decode on a thread with a small stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "audio/support/audio_host.h"
#include "audio/support/small_stack.h"
#include "audio/support/stream_reader.h"
#include "vorbis_stream_builder.h"

namespace audio_test {
namespace {

using vorbis_fixture::Bytes;

constexpr int kChannels = 16;           // the most stb_vorbis accepts
constexpr int kLongBlockExponent = 13;  // 8192 samples, the largest block
constexpr std::uint32_t kHalfBlock = 1u << (kLongBlockExponent - 1);
constexpr int kAudioPackets = 4;

// A stream whose one residue, of the given type, has one-sample partitions
// over the whole of a long block: for type 2 that is 16 * 4096 partitions
// in one vector, for types 0 and 1 4096 partitions on each of 16 channels.
// Its setup is the least that a decoder takes (one two-entry codebook, a
// floor 1 of two points, no cascade books, one long-block mode), and each
// audio packet gives every channel a floor and then one classification bit
// per partition.
Bytes WidestResidueStream(int residue_type) {
    const std::uint32_t residue_end = residue_type == 2 ? kHalfBlock * kChannels : kHalfBlock;
    vorbis_fixture::Stream stream;
    stream.channels = kChannels;
    stream.log_short_block = 8;  // 256 samples
    stream.log_long_block = kLongBlockExponent;
    stream.vendor = "test";
    stream.setup_on_comment_page = true;
    // The builder's defaults give the rest: the two-entry codebook, its
    // classification without cascade books, the mapping.
    vorbis_fixture::Setup& setup = stream.setup;
    setup.floors[0].multiplier = 1;   // Y values of 8 bits
    setup.floors[0].range_bits = 12;  // X range 4096
    vorbis_fixture::Residue& residue = setup.residues[0];
    residue.type = static_cast<std::uint16_t>(residue_type);
    residue.end = residue_end;
    residue.partition_size = 1;
    setup.modes[0].long_block = true;
    // A page a packet, so that each fits the stream's input buffer; the
    // first packet only primes the window.
    for (int p = 0; p < kAudioPackets; ++p) {
        vorbis_fixture::BitWriter packet = vorbis_fixture::AudioPacketStart(setup, 0);
        for (int c = 0; c < kChannels; ++c) {
            packet.Put(1, 1);    // the floor is used
            packet.Put(100, 8);  // its two points
            packet.Put(100, 8);
        }
        for (std::uint32_t i = 0; i < residue_end; i += 8) packet.Put(0, 8);  // class 0 everywhere
        stream.audio.push_back(
            {{packet.bytes()}, static_cast<std::int64_t>(p) * kHalfBlock, p == kAudioPackets - 1});
    }
    return vorbis_fixture::Write(stream);
}

// A painted stack big enough for what the decoder asked of it before the
// classification scratch moved to the heap (several megabytes), so that the
// figure is measured rather than a crash.
constexpr std::size_t kMeasuringStack = 32u << 20;

// What an Open and a Decode may use, also with the sanitizer's larger frames.
constexpr std::size_t kStackBound = 64 * 1024;

struct StackCase {
    const char* name;
    Bytes file;
};

TEST(AudioDecodeStack, OpenAndEveryDecodeStayWithinTheBound) {
    const StackCase cases[] = {
        {"type 2 residue, 16 channels, one-sample partitions", WidestResidueStream(2)},
        {"type 1 residue, 16 channels, one-sample partitions", WidestResidueStream(1)},
        {"type 0 residue, 16 channels, one-sample partitions", WidestResidueStream(0)},
        {"5.1 file", ReadFixture("sine_44k_5.1_4s.ogg")},
        {"16-channel file", ReadFixture("m16_48k_1s.ogg")},
        {"stereo file", ReadFixture("sine_48k_stereo_10s.ogg")},
    };
    LoadedCodec loaded;
    ASSERT_NE(loaded.codec, nullptr);
    for (const StackCase& stack_case : cases) {
        SCOPED_TRACE(stack_case.name);
        ASSERT_FALSE(stack_case.file.empty());
        const std::string name = std::string("stack/") + stack_case.name;
        loaded.host.memory.AddFile(name, AsString(stack_case.file));
        std::int64_t frames = -1;
        const std::optional<std::size_t> used = PeakStackUse(kMeasuringStack, [&] {
            qx::AudioData* stream = loaded.codec->Open(("mem/" + name).c_str());
            if (!stream) return;
            stream->add_ref();
            const DecodedStream decoded = DecodeToEnd(*stream, 100000);
            frames = decoded.ended ? decoded.frames(stream->channels) : -1;
            stream->release();
        });
        ASSERT_TRUE(used.has_value());
        EXPECT_GT(frames, 0) << "the stream opens and decodes to its end";
        EXPECT_LE(*used, kStackBound);
        std::printf("%-52s %7zu bytes of stack\n", stack_case.name, *used);
    }
}

}  // namespace
}  // namespace audio_test
