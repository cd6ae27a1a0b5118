// The comment-header check that runs before stb_vorbis opens a stream: valid
// headers pass (also over several segments and continued pages), headers whose
// lengths reach past their packet are refused, so stb never allocates what a
// crafted length asks for nor frees comment slots it never filled.
#include <gtest/gtest.h>

#include <string>

#include "audio/support/audio_host.h"
#include "audio/support/stream_reader.h"
#include "foundation/filesystem.h"
#include "plugins/audio/codec/stb_audio_data.h"
#include "plugins/audio/codec/vorbis_comment_check.h"

namespace audio_test {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr size_t kCommentPage = 58;  // behind the identification page

void PutU32(Bytes& bytes, size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}
std::uint32_t GetU32(const Bytes& bytes, size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | bytes[at + i];
    return value;
}

// Offsets of the comment packet's fields in a file whose comment packet
// starts the second page.
struct CommentLayout {
    size_t vendor_length, count, first_comment_length;
};
CommentLayout Layout(const Bytes& file) {
    const size_t packet = kCommentPage + 27 + file[kCommentPage + 26];
    CommentLayout layout;
    layout.vendor_length = packet + 7;
    layout.count = layout.vendor_length + 4 + GetU32(file, layout.vendor_length);
    layout.first_comment_length = layout.count + 4;
    return layout;
}

// The comment page split in two after `first` segments; the second page is
// flagged as continuing the packet when `continued`.
Bytes SplitCommentPage(const Bytes& file, int first, bool continued) {
    const int segments = file[kCommentPage + 26];
    const unsigned char* lacing = &file[kCommentPage + 27];
    size_t first_bytes = 0;
    for (int i = 0; i < first; ++i) first_bytes += lacing[i];
    const size_t body = kCommentPage + 27 + segments;
    Bytes out(file.begin(), file.begin() + kCommentPage);
    Bytes header(file.begin() + kCommentPage, file.begin() + kCommentPage + 27);
    header[26] = static_cast<unsigned char>(first);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), lacing, lacing + first);
    out.insert(out.end(), file.begin() + body, file.begin() + body + first_bytes);
    header[5] = continued ? 1 : 0;
    header[26] = static_cast<unsigned char>(segments - first);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), lacing + first, lacing + segments);
    out.insert(out.end(), file.begin() + body + first_bytes, file.end());
    return out;
}

// An empty page, flagged as continued, put in front of the page that
// follows the comment page.
Bytes WithEmptyPageAfterCommentPage(const Bytes& file) {
    const int segments = file[kCommentPage + 26];
    size_t next = kCommentPage + 27 + segments;
    for (int i = 0; i < segments; ++i) next += file[kCommentPage + 27 + i];
    Bytes empty(file.begin() + kCommentPage, file.begin() + kCommentPage + 27);
    empty[5] = 1;
    empty[26] = 0;
    Bytes out = file;
    out.insert(out.begin() + static_cast<long>(next), empty.begin(), empty.end());
    return out;
}

struct Variant {
    const char* name;
    Bytes bytes;
    bool fits;
    const char* same_audio_as = "comment_12k.ogg";  // the fixture it was made from
};

std::vector<Variant> Variants() {
    const Bytes plain = ReadFixture("sine_48k_stereo_10s.ogg");
    const Bytes long_comment = ReadFixture("comment_12k.ogg");
    const CommentLayout at = Layout(long_comment);
    EXPECT_EQ(GetU32(long_comment, at.count), 1u) << "the long comment";
    auto with = [&](size_t offset, std::uint32_t value) {
        Bytes bytes = long_comment;
        PutU32(bytes, offset, value);
        return bytes;
    };
    return {
        {"plain file", plain, true, "sine_48k_stereo_10s.ogg"},
        {"12,000-byte comment over many segments", long_comment, true},
        {"comment packet continued on a second page", SplitCommentPage(long_comment, 20, true),
         true},
        {"second page not flagged as continued", SplitCommentPage(long_comment, 20, false), false},
        {"more comments counted than present", with(at.count, 5), false},
        {"comment count 0xFFFFFFFF", with(at.count, 0xFFFFFFFFu), false},
        {"vendor length past the packet", with(at.vendor_length, 0x7FFFFFFFu), false},
        {"comment length 0xFFFFFFFF", with(at.first_comment_length, 0xFFFFFFFFu), false},
        {"comment length one past the packet",
         with(at.first_comment_length, GetU32(long_comment, at.first_comment_length) + 13000),
         false},
        {"truncated inside the comment packet",
         Bytes(long_comment.begin(), long_comment.begin() + 5000), false},
        {"identification page only",
         Bytes(long_comment.begin(), long_comment.begin() + kCommentPage), false},
        {"empty", Bytes{}, false},
        // stb would take a stale lacing value for such a page and misread the rest.
        {"a page without segments inside the packet",
         WithEmptyPageAfterCommentPage(SplitCommentPage(long_comment, 20, true)), false},
    };
}

TEST(AudioCommentHeader, AcceptsOnlyLengthsThatFitTheirPacket) {
    for (const Variant& v : Variants())
        EXPECT_EQ(qx::VorbisCommentHeaderFits(v.bytes.data(), v.bytes.size()), v.fits) << v.name;
}

TEST(AudioCommentHeader, StreamsOpenExactlyWhenTheHeaderFits) {
    AudioHost host;
    qx::g_filesystem = &host.filesystem;
    for (const Variant& v : Variants()) {
        SCOPED_TRACE(v.name);
        host.memory.AddFile("v.ogg", AsString(v.bytes));
        qx::STBAudioData stream;
        ASSERT_EQ(stream.Open("mem/v.ogg"), v.fits);
        if (!v.fits) continue;
        // Reading the comment over pages must leave the decoder where it
        // would be without the split: the audio is the same.
        host.memory.AddFile("ref.ogg", AsString(ReadFixture(v.same_audio_as)));
        qx::STBAudioData reference;
        ASSERT_TRUE(reference.Open("mem/ref.ogg"));
        EXPECT_EQ(DecodeToEnd(stream).samples, DecodeToEnd(reference).samples);
    }
    qx::g_filesystem = nullptr;
}

}  // namespace
}  // namespace audio_test
