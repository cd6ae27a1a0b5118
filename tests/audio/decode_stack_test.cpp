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

namespace audio_test {
namespace {

using Bytes = std::vector<unsigned char>;

// Vorbis header and audio fields are packed from the least significant bit up.
class BitWriter {
public:
    void Put(std::uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i, ++used_) {
            if (used_ % 8 == 0) bytes.push_back(0);
            if (value >> i & 1) bytes.back() |= static_cast<unsigned char>(1 << used_ % 8);
        }
    }
    Bytes bytes;

private:
    std::size_t used_ = 0;
};

Bytes HeaderPacket(int type, const Bytes& body) {
    Bytes packet{static_cast<unsigned char>(type), 'v', 'o', 'r', 'b', 'i', 's'};
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}

std::uint32_t OggCrc(const Bytes& page) {
    std::uint32_t crc = 0;
    for (unsigned char byte : page) {
        crc ^= static_cast<std::uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// One page holding whole packets (each under 255 * 255 bytes).
Bytes OggPage(const std::vector<Bytes>& packets, std::uint32_t sequence, std::uint8_t flags,
              std::uint64_t granule) {
    Bytes lacing;
    for (const Bytes& packet : packets) {
        lacing.insert(lacing.end(), packet.size() / 255, 255);
        lacing.push_back(static_cast<unsigned char>(packet.size() % 255));
    }
    Bytes page{'O', 'g', 'g', 'S', 0, flags};
    for (int i = 0; i < 8; ++i) page.push_back(static_cast<unsigned char>(granule >> 8 * i));
    page.insert(page.end(), {1, 0, 0, 0});  // serial
    for (int i = 0; i < 4; ++i) page.push_back(static_cast<unsigned char>(sequence >> 8 * i));
    page.resize(page.size() + 4, 0);  // checksum, filled in below
    page.push_back(static_cast<unsigned char>(lacing.size()));
    page.insert(page.end(), lacing.begin(), lacing.end());
    for (const Bytes& packet : packets) page.insert(page.end(), packet.begin(), packet.end());
    const std::uint32_t crc = OggCrc(page);
    for (int i = 0; i < 4; ++i) page[22 + i] = static_cast<unsigned char>(crc >> 8 * i);
    return page;
}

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
    BitWriter identification;
    identification.Put(0, 32);  // version
    identification.Put(kChannels, 8);
    identification.Put(44100, 32);
    identification.Put(0, 32);  // bit rates: maximum, nominal, minimum
    identification.Put(0, 32);
    identification.Put(0, 32);
    identification.Put(8, 4);  // short blocks of 256 samples
    identification.Put(kLongBlockExponent, 4);
    identification.Put(1, 1);  // framing

    BitWriter comment;
    comment.Put(4, 32);
    for (char c : std::string("test")) comment.Put(static_cast<unsigned char>(c), 8);
    comment.Put(0, 32);  // no comments
    comment.Put(1, 1);

    const std::uint32_t residue_end = residue_type == 2 ? kHalfBlock * kChannels : kHalfBlock;
    BitWriter setup;
    setup.Put(0, 8);          // one codebook:
    setup.Put(0x564342, 24);  // its sync pattern
    setup.Put(1, 16);         // one dimension
    setup.Put(2, 24);         // two entries
    setup.Put(0, 1);          // not ordered
    setup.Put(0, 1);          // not sparse
    setup.Put(0, 5);          // both codewords 1 bit long
    setup.Put(0, 5);
    setup.Put(0, 4);  // no value lookup
    setup.Put(0, 6);  // one time-domain transform, of type 0
    setup.Put(0, 16);
    setup.Put(0, 6);  // one floor, of type 1 with no partitions:
    setup.Put(1, 16);
    setup.Put(0, 5);
    setup.Put(0, 2);   // multiplier 1: Y values of 8 bits
    setup.Put(12, 4);  // X range 4096
    setup.Put(0, 6);   // one residue:
    setup.Put(static_cast<std::uint32_t>(residue_type), 16);
    setup.Put(0, 24);  // begin
    setup.Put(residue_end, 24);
    setup.Put(0, 24);  // partitions of 1 sample
    setup.Put(0, 6);   // one classification
    setup.Put(0, 8);   // classified by codebook 0
    setup.Put(0, 3);   // with no cascade books
    setup.Put(0, 1);
    setup.Put(0, 6);   // one mapping, of type 0:
    setup.Put(0, 16);
    setup.Put(0, 1);   // one submap
    setup.Put(0, 1);   // no coupling
    setup.Put(0, 2);
    setup.Put(0, 8);   // the submap: time slot, floor 0, residue 0
    setup.Put(0, 8);
    setup.Put(0, 8);
    setup.Put(0, 6);   // one mode: long blocks, window and transform 0, mapping 0
    setup.Put(1, 1);
    setup.Put(0, 16);
    setup.Put(0, 16);
    setup.Put(0, 8);
    setup.Put(1, 1);  // framing

    Bytes file = OggPage({HeaderPacket(1, identification.bytes)}, 0, 2, 0);
    const Bytes headers = OggPage({HeaderPacket(3, comment.bytes), HeaderPacket(5, setup.bytes)}, 1, 0, 0);
    file.insert(file.end(), headers.begin(), headers.end());
    // A page a packet, so that each fits the stream's input buffer; the
    // first packet only primes the window.
    for (int p = 0; p < kAudioPackets; ++p) {
        BitWriter packet;
        packet.Put(0, 1);  // audio
        packet.Put(1, 1);  // long windows on both sides
        packet.Put(1, 1);
        for (int c = 0; c < kChannels; ++c) {
            packet.Put(1, 1);    // the floor is used
            packet.Put(100, 8);  // its two points
            packet.Put(100, 8);
        }
        for (std::uint32_t i = 0; i < residue_end; i += 8) packet.Put(0, 8);  // class 0 everywhere
        const bool last = p == kAudioPackets - 1;
        const Bytes page = OggPage({packet.bytes}, static_cast<std::uint32_t>(2 + p), last ? 4 : 0,
                                   static_cast<std::uint64_t>(p) * kHalfBlock);
        file.insert(file.end(), page.begin(), page.end());
    }
    return file;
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
