#pragma once
// Finds where the first logical stream of an Ogg file ends, from the bytes as
// they are read: the end-of-stream page of that stream (checksum intact) gives
// the file offset just behind it and the stream's last sample position. The
// pages are followed header by header; after a jump, or damage, the tracker
// searches for the next capture pattern.
#include "foundation/types.h"

namespace qx {

class OggStreamEnd {
public:
    // Forgets everything, the end and the stream's serial included; the serial
    // is taken from the first page seen after this.
    void Reset();
    // The next bytes fed start at file offset `offset`; `at_page` tells that
    // a page starts there. What was found so far is kept.
    void Restart(i64 offset, bool at_page);
    // Bytes fed until the next Restart are not looked at (reads that only
    // probe the file).
    void Suspend() { state_ = State::Suspended; }
    // The next bytes of the file, in order.
    void Feed(const unsigned char* data, u64 size);

    bool found() const { return end_offset_ >= 0; }
    i64 end_offset() const { return end_offset_; }     // -1 until found
    i64 end_position() const { return end_granule_; }  // -1 until found
    bool has_serial() const { return has_serial_; }
    u32 serial() const { return serial_; }

private:
    enum class State { Suspended, Searching, Header, Body };

    void StartHeader(i64 page_offset);
    // Takes header bytes; returns how many of size it used.
    u64 TakeHeader(const unsigned char* data, u64 size);
    void HeaderComplete();
    void PageComplete();

    State state_ = State::Searching;
    i64 offset_ = 0;   // file offset of the next byte fed
    u32 matched_ = 0;  // bytes of "OggS" matched while searching
    unsigned char header_[27 + 255];
    u32 header_size_ = 0;  // bytes of header_ filled
    i64 page_offset_ = 0;
    i64 page_end_ = 0;
    u64 body_left_ = 0;
    bool check_body_ = false;  // the page would end the stream: its checksum decides
    u32 crc_ = 0;

    bool has_serial_ = false;
    u32 serial_ = 0;
    i64 end_offset_ = -1;
    i64 end_granule_ = -1;
};

}  // namespace qx
