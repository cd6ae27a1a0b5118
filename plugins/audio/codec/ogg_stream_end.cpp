/*
 * Follows a byte stream page by page, however the reads cut it up, with a state machine whose
 * progress lives in members between calls. Feed hands each run of bytes to the current state: the
 * search matches a capture pattern, TakeHeader gathers the header, and the body is only counted
 * down. HeaderComplete sizes the page, and PageComplete either records the end or expects the next
 * header directly behind. offset_ advances over skipped bytes too, so page positions stay absolute
 * file offsets.
 */
#include "plugins/audio/codec/ogg_stream_end.h"

#include <algorithm>
#include <cstring>

#include "plugins/audio/codec/ogg_page.h"

namespace qx {
namespace {

constexpr unsigned char capture[4] = {'O', 'g', 'g', 'S'};
constexpr unsigned char end_of_stream_flag = 0x04;

}  // namespace

void OggStreamEnd::Reset() { *this = OggStreamEnd(); }

void OggStreamEnd::Restart(i64 offset, bool at_page) {
    offset_ = offset;
    // Bytes before a jump do not adjoin those after it, so a half-matched pattern must not carry
    // over.
    matched_ = 0;
    if (at_page) {
        StartHeader(offset);
    } else {
        state_ = State::Searching;
    }
}

void OggStreamEnd::StartHeader(i64 page_offset) {
    state_ = State::Header;
    page_offset_ = page_offset;
    header_size_ = 0;
}

void OggStreamEnd::Feed(const unsigned char* data, u64 size) {
    while (size > 0 && !found() && state_ != State::Suspended) {
        u64 used = 0;
        switch (state_) {
            case State::Suspended:
                break;
            case State::Searching:
                // With a match pending, the very next byte decides, so skipping ahead to an 'O' is
                // right only at 0.
                if (matched_ == 0) {
                    const auto* next = static_cast<const unsigned char*>(
                        std::memchr(data, capture[0], static_cast<size_t>(size)));
                    used = next ? static_cast<u64>(next - data) : size;
                }
                // A capture pattern may straddle two reads: match it a byte at a time.
                while (used < size) {
                    const unsigned char byte = data[used++];
                    // A mismatching 'O' may itself start the pattern: in "OOggS" the second one
                    // sets the count back to 1, and the match still succeeds.
                    matched_ =
                        byte == capture[matched_] ? matched_ + 1 : (byte == capture[0] ? 1 : 0);
                    if (matched_ == 4) {
                        // offset_ has not yet moved past this run. If "Og" ended the last read and
                        // offset_ is 100, "gS" makes used 2 and the page starts at 98.
                        StartHeader(offset_ + static_cast<i64>(used) - 4);
                        std::memcpy(header_, capture, 4);
                        header_size_ = 4;
                        matched_ = 0;
                        break;
                    }
                }
                break;
            case State::Header:
                used = TakeHeader(data, size);
                break;
            case State::Body:
                used = std::min(size, body_left_);
                if (check_body_) crc_ = OggCrc(crc_, data, used);
                body_left_ -= used;
                if (body_left_ == 0) PageComplete();
                break;
        }
        data += used;
        size -= used;
        offset_ += static_cast<i64>(used);
    }
    // Bytes behind the end, or fed while suspended, are not looked at.
    offset_ += static_cast<i64>(size);
}

u64 OggStreamEnd::TakeHeader(const unsigned char* data, u64 size) {
    // Two stages: byte 26, the segment count, can be read only once the fixed 27 bytes are in.
    const u32 wanted = header_size_ < 27 ? 27 : 27 + static_cast<u32>(header_[26]);
    const u64 used = std::min<u64>(size, wanted - header_size_);
    std::memcpy(header_ + header_size_, data, used);
    header_size_ += static_cast<u32>(used);
    if (header_size_ == 27) {
        if (std::memcmp(header_, capture, 4) != 0 || header_[4] != 0) {
            // No page where one should start: look for the next one from here.
            state_ = State::Searching;
            return used;
        }
        if (header_[26] != 0) return used;  // the segment table follows
    }
    if (header_size_ >= 27 && header_size_ == 27 + static_cast<u32>(header_[26])) HeaderComplete();
    return used;
}

void OggStreamEnd::HeaderComplete() {
    const u32 serial = OggPageSerial(header_);
    if (!has_serial_) {
        has_serial_ = true;
        serial_ = serial;
    }
    body_left_ = 0;
    // Segment sizes add up to the body: 255, 255 and 10 give 520 bytes.
    for (u32 i = 0; i < header_[26]; ++i) body_left_ += header_[27 + i];
    page_end_ = page_offset_ + static_cast<i64>(header_size_ + body_left_);
    check_body_ = serial == serial_ && (header_[5] & end_of_stream_flag) != 0;
    if (check_body_) crc_ = OggCrc(OggPageCrcStart(header_), header_ + 26, header_size_ - 26);
    state_ = State::Body;
    // An empty body completes here, since Feed would otherwise need one more byte, which may never
    // come at the end of the file.
    if (body_left_ == 0) PageComplete();
}

void OggStreamEnd::PageComplete() {
    if (check_body_) {
        if (crc_ == OggPageChecksum(header_)) {
            end_offset_ = page_end_;
            end_granule_ = OggPageGranule(header_);
            return;
        }
        // A damaged last page is no end to trust; what follows it is searched.
        state_ = State::Searching;
        matched_ = 0;
        return;
    }
    StartHeader(page_end_);
}

}  // namespace qx
