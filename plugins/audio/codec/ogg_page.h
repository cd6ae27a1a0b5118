#pragma once
// Finding Ogg pages in raw bytes, for seeking: a page carries the sample
// position (granule) at which its last finished packet ends.
#include "foundation/types.h"

namespace qx {

struct OggPage {
    u64 offset = 0;    // of the page's capture pattern within the bytes searched
    u64 length = 0;    // header, segment table and body
    i64 granule = -1;  // -1: no packet ends on this page
};

// Ogg's page checksum (CRC-32, polynomial 0x04C11DB7, not reflected) of n
// more bytes; a page's is taken from 0 with its checksum field as zeros.
u32 OggCrc(u32 crc, const unsigned char* data, u64 n);
// The checksum of a page's first 26 bytes, its checksum field taken as zeros;
// OggCrc of the rest of the page, from byte 26 on, goes on from it.
u32 OggPageCrcStart(const unsigned char* page);
// Fields of the page header starting at page: the checksum it carries, the
// granule position, and the serial number of its logical stream.
u32 OggPageChecksum(const unsigned char* page);
i64 OggPageGranule(const unsigned char* page);
u32 OggPageSerial(const unsigned char* page);

// The pages of logical stream `serial` in data[0, size) that lie whole within
// it, walked from the first one found as far as the first that carries a
// position past limit, or the first page of another stream. Pages are
// taken on their headers; the checksum of the page chosen is checked at the
// end, and only when it fails is the walk repeated checking every page, so
// that the page chosen is always intact.
struct PageSearch {
    bool passed = false;  // a positioned page ending after limit, or another stream, was reached
    // The last page before that one whose last packet is whole and ends at or
    // before limit: a decoder flushed onto it knows its position at once.
    // granule -1 when there is none.
    OggPage last_within;
};
PageSearch SearchPages(const unsigned char* data, u64 size, i64 limit, u32 serial);

}  // namespace qx
