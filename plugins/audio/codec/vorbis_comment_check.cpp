#include "plugins/audio/codec/vorbis_comment_check.h"

#include <cstring>

namespace qx {
namespace {

// Walks Ogg pages and packet segments the way stb_vorbis's opening code does:
// the identification page holds one 30-byte segment, the comment packet starts
// with the next page and goes on over pages flagged as continued while its
// segments are 255 bytes long.
class PacketReader {
public:
    PacketReader(const unsigned char* data, u64 size) : at_(data), end_(data + size) {}

    // The page header at the current position.
    bool StartPage() {
        if (Left() < 27 || std::memcmp(at_, "OggS", 4) != 0 || at_[4] != 0) return false;
        flags_ = at_[5];
        segment_count_ = at_[26];
        at_ += 27;
        if (Left() < static_cast<u64>(segment_count_)) return false;
        segments_ = at_;
        at_ += segment_count_;
        next_segment_ = 0;
        return true;
    }

    bool IdentificationPage() {
        if (!StartPage() || segment_count_ != 1 || segments_[0] != 30 || Left() < 30) return false;
        at_ += 30;
        return true;
    }

    // Consumes n bytes of the packet that starts with the current page's
    // first segment; false when the packet or the data end first.
    bool Take(u64 n, unsigned char* out = nullptr) {
        while (n > 0) {
            if (in_segment_ == 0 && !NextSegment()) return false;
            const u64 step = n < in_segment_ ? n : in_segment_;
            if (out) {
                std::memcpy(out, at_, static_cast<size_t>(step));
                out += step;
            }
            at_ += step;
            in_segment_ -= step;
            n -= step;
        }
        return true;
    }

    bool TakeU32(u64* value) {
        unsigned char b[4];
        if (!Take(4, b)) return false;
        *value = static_cast<u64>(b[0]) | static_cast<u64>(b[1]) << 8 |
                 static_cast<u64>(b[2]) << 16 | static_cast<u64>(b[3]) << 24;
        return true;
    }

private:
    u64 Left() const { return static_cast<u64>(end_ - at_); }

    bool NextSegment() {
        if (packet_ended_) return false;
        if (next_segment_ >= segment_count_) {
            if (!StartPage() || !(flags_ & 1) || segment_count_ == 0) return false;
        }
        in_segment_ = segments_[next_segment_++];
        if (in_segment_ < 255) packet_ended_ = true;
        return Left() >= in_segment_;
    }

    const unsigned char* at_;
    const unsigned char* end_;
    const unsigned char* segments_ = nullptr;
    int flags_ = 0;
    int segment_count_ = 0;
    int next_segment_ = 0;
    u64 in_segment_ = 0;  // bytes of the current segment not yet taken
    bool packet_ended_ = false;
};

}  // namespace

bool VorbisCommentHeaderFits(const unsigned char* data, u64 size) {
    PacketReader reader(data, size);
    if (!reader.IdentificationPage() || !reader.StartPage()) return false;
    unsigned char kind[7];
    if (!reader.Take(7, kind) || kind[0] != 3 || std::memcmp(kind + 1, "vorbis", 6) != 0)
        return false;
    u64 length = 0;
    if (!reader.TakeU32(&length) || !reader.Take(length)) return false;  // vendor text
    u64 comments = 0;
    if (!reader.TakeU32(&comments)) return false;
    // Each comment is walked, so the count is bounded by the data.
    for (u64 i = 0; i < comments; ++i) {
        if (!reader.TakeU32(&length) || !reader.Take(length)) return false;
    }
    return true;
}

}  // namespace qx
