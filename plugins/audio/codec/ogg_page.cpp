#include "plugins/audio/codec/ogg_page.h"

#include <cstring>

namespace qx {
namespace {

// Ogg's CRC-32: polynomial 0x04C11DB7, not reflected, starting at 0. Eight
// tables let the probe check eight bytes a step (slicing by eight): seeking
// checks every page it walks.
struct CrcTables {
    u32 t[8][256];
    constexpr CrcTables() : t() {
        for (u32 i = 0; i < 256; ++i) {
            u32 r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[0][i] = r;
        }
        for (int k = 1; k < 8; ++k)
            for (u32 i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
    }
};
constexpr CrcTables kCrc;

}  // namespace

u32 OggCrc(u32 crc, const unsigned char* data, u64 n) {
    while (n >= 8) {
        const u32 high = crc ^ (static_cast<u32>(data[0]) << 24 | static_cast<u32>(data[1]) << 16 |
                                static_cast<u32>(data[2]) << 8 | data[3]);
        crc = kCrc.t[7][high >> 24] ^ kCrc.t[6][(high >> 16) & 0xFF] ^
              kCrc.t[5][(high >> 8) & 0xFF] ^ kCrc.t[4][high & 0xFF] ^ kCrc.t[3][data[4]] ^
              kCrc.t[2][data[5]] ^ kCrc.t[1][data[6]] ^ kCrc.t[0][data[7]];
        data += 8;
        n -= 8;
    }
    for (u64 i = 0; i < n; ++i) crc = (crc << 8) ^ kCrc.t[0][((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

namespace {

u32 U32(const unsigned char* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

}  // namespace

u32 OggPageCrcStart(const unsigned char* page) {
    static const unsigned char zero_crc[4] = {0, 0, 0, 0};
    return OggCrc(OggCrc(0, page, 22), zero_crc, 4);
}

u32 OggPageChecksum(const unsigned char* page) { return U32(page + 22); }

i64 OggPageGranule(const unsigned char* page) {
    return static_cast<i64>(static_cast<u64>(U32(page + 6)) | static_cast<u64>(U32(page + 10))
                                                                  << 32);
}

u32 OggPageSerial(const unsigned char* page) { return U32(page + 14); }

namespace {

bool ChecksumHolds(const unsigned char* page, u64 length) {
    return OggCrc(OggPageCrcStart(page), page + 26, length - 26) == OggPageChecksum(page);
}

// A page that starts at data[0] and lies whole within size bytes; its
// checksum is tested when `check` is set.
bool ReadPage(const unsigned char* data, u64 size, bool check, OggPage* page) {
    if (size < 27 || std::memcmp(data, "OggS", 4) != 0 || data[4] != 0) return false;
    const u32 segments = data[26];
    if (size < 27 + static_cast<u64>(segments)) return false;
    u64 length = 27 + segments;
    for (u32 i = 0; i < segments; ++i) length += data[27 + i];
    if (size < length) return false;
    if (check && !ChecksumHolds(data, length)) return false;
    page->length = length;
    page->granule = OggPageGranule(data);
    // A last segment of 255 bytes means the last packet goes on: the decoder
    // cannot tell its position from this page.
    if (segments == 0 || data[27 + segments - 1] == 255) page->granule = -1;
    return true;
}

PageSearch Walk(const unsigned char* data, u64 size, i64 limit, u32 serial, bool check_every_page) {
    PageSearch search;
    u64 at = 0;
    bool chained = false;  // at is right behind a page
    while (at + 27 <= size) {
        if (!chained) {
            const void* found = std::memchr(data + at, 'O', static_cast<size_t>(size - at - 26));
            if (!found) break;
            at = static_cast<u64>(static_cast<const unsigned char*>(found) - data);
        }
        OggPage page;
        if (!ReadPage(data + at, size - at, check_every_page, &page)) {
            at += chained ? 0 : 1;
            chained = false;
            continue;
        }
        page.offset = at;
        // Another logical stream follows the one sought (a chained file):
        // nothing of that one comes after this.
        if (OggPageSerial(data + at) != serial) {
            search.passed = true;
            break;
        }
        if (page.granule > limit) {
            search.passed = true;
            break;
        }
        if (page.granule >= 0) search.last_within = page;
        at += page.length;
        chained = true;
    }
    return search;
}

}  // namespace

PageSearch SearchPages(const unsigned char* data, u64 size, i64 limit, u32 serial) {
    const PageSearch quick = Walk(data, size, limit, serial, false);
    const OggPage& chosen = quick.last_within;
    if (chosen.granule < 0 || ChecksumHolds(data + chosen.offset, chosen.length)) return quick;
    return Walk(data, size, limit, serial, true);  // damage among the pages: trust no header alone
}

}  // namespace qx
