// The page walk that seeking probes with: intact pages only (checksum, whole
// within the bytes), the last one that ends at or before a sample limit, and
// whether a later one, or another logical stream, was reached. And the
// tracker that finds the first logical stream's last page in bytes fed as
// they are read.
#include <gtest/gtest.h>

#include <string>

#include "audio/support/audio_host.h"
#include "plugins/audio/codec/ogg_page.h"
#include "plugins/audio/codec/ogg_stream_end.h"

namespace audio_test {
namespace {

using Bytes = std::vector<unsigned char>;

struct Page {
    size_t offset, length;
    std::int64_t granule;  // -1 when the page's last packet goes on
};

// The pages of a well-formed file, read straight from their headers.
std::vector<Page> PagesOf(const Bytes& file) {
    std::vector<Page> pages;
    for (size_t at = 0; at + 27 <= file.size();) {
        const int segments = file[at + 26];
        size_t length = 27 + segments;
        for (int i = 0; i < segments; ++i) length += file[at + 27 + i];
        std::uint64_t granule = 0;
        for (int i = 7; i >= 0; --i) granule = granule << 8 | file[at + 6 + i];
        const bool continues = segments == 0 || file[at + 27 + segments - 1] == 255;
        pages.push_back({at, length, continues ? -1 : static_cast<std::int64_t>(granule)});
        at += length;
    }
    return pages;
}

qx::PageSearch Search(const Bytes& bytes, size_t from, size_t to, std::int64_t limit) {
    return qx::SearchPages(bytes.data() + from, to - from, limit, 1);
}

TEST(AudioOggPages, FindsTheLastPageEndingByTheLimit) {
    const Bytes file = ReadFixture("noise_48k_stereo_2s.ogg");
    const std::vector<Page> pages = PagesOf(file);
    ASSERT_GT(pages.size(), 8u);
    for (size_t k = 3; k + 1 < pages.size(); k += 2) {
        SCOPED_TRACE("page " + std::to_string(k));
        // A limit between page k's end and page k + 1's end.
        const qx::PageSearch search = Search(file, 0, file.size(), pages[k].granule + 1);
        EXPECT_TRUE(search.passed);
        EXPECT_EQ(search.last_within.offset, pages[k].offset);
        EXPECT_EQ(search.last_within.length, pages[k].length);
        EXPECT_EQ(search.last_within.granule, pages[k].granule);
        // The same from the middle of page k - 1: the walk starts at page k.
        const size_t inside = pages[k - 1].offset + pages[k - 1].length / 2;
        const qx::PageSearch later = Search(file, inside, file.size(), pages[k].granule);
        EXPECT_EQ(later.last_within.offset + inside, pages[k].offset);
        EXPECT_TRUE(later.passed);
    }
    const qx::PageSearch all = Search(file, 0, file.size(), std::int64_t{1} << 40);
    EXPECT_FALSE(all.passed);
    EXPECT_EQ(all.last_within.offset, pages.back().offset);
    const qx::PageSearch none = Search(file, 0, file.size(), -5);
    EXPECT_LT(none.last_within.granule, 0)
        << "the header pages carry position 0, the audio pages more";
}

TEST(AudioOggPages, DamagedOrCutPagesAreNotTaken) {
    const Bytes file = ReadFixture("noise_48k_stereo_2s.ogg");
    const std::vector<Page> pages = PagesOf(file);
    const size_t k = 6;
    const std::int64_t limit = pages[k].granule;

    Bytes flipped = file;
    flipped[pages[k].offset + pages[k].length - 10] ^= 0x01;  // one bit of the body
    const qx::PageSearch damaged = Search(flipped, 0, flipped.size(), limit);
    EXPECT_EQ(damaged.last_within.offset, pages[k - 1].offset)
        << "a page with a wrong checksum is passed over";

    const qx::PageSearch cut = Search(file, 0, pages[k].offset + pages[k].length - 1, limit);
    EXPECT_EQ(cut.last_within.offset, pages[k - 1].offset)
        << "a page cut by the end of the bytes is not taken";
    EXPECT_FALSE(cut.passed);

    EXPECT_LT(Search(file, 0, 0, limit).last_within.granule, 0);
    EXPECT_LT(Search(file, 0, 26, limit).last_within.granule, 0);
    Bytes text(20000, 'O');
    EXPECT_LT(qx::SearchPages(text.data(), text.size(), limit, 1).last_within.granule, 0);
}

TEST(AudioOggPages, OnlyTheFirstLogicalStreamsPagesAreTaken) {
    const Bytes chained = ReadFixture("chained_44k_stereo.ogg");
    const size_t first_size = ReadFixture("sine_44k_stereo_5s.ogg").size();
    const std::vector<Page> first =
        PagesOf(Bytes(chained.begin(), chained.begin() + static_cast<long>(first_size)));
    const std::int64_t everything = std::int64_t{1} << 40;
    // Across the boundary: the first stream's last page, and the second
    // stream counts as passed.
    const qx::PageSearch across =
        Search(chained, first[first.size() - 2].offset, chained.size(), everything);
    EXPECT_TRUE(across.passed);
    EXPECT_EQ(across.last_within.offset + first[first.size() - 2].offset, first.back().offset);
    // Inside the second stream, whose positions start again from 0: nothing.
    const qx::PageSearch second = Search(chained, first_size + 100, chained.size(), everything);
    EXPECT_LT(second.last_within.granule, 0);
    EXPECT_TRUE(second.passed);
}

// Feeds bytes [from, size) in pieces of `piece` bytes.
qx::OggStreamEnd Track(const Bytes& bytes, size_t from, bool at_page, size_t piece) {
    qx::OggStreamEnd tracker;
    tracker.Restart(static_cast<qx::i64>(from), at_page);
    for (size_t at = from; at < bytes.size(); at += piece)
        tracker.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    return tracker;
}

TEST(AudioOggStreamEnd, FindsTheFirstStreamsLastPageInAnyPieces) {
    struct Case {
        const char* file;
        const char* first_stream;  // the file that is the first logical stream
    };
    for (const Case& c : {Case{"click_44k_stereo_6s.ogg", "click_44k_stereo_6s.ogg"},
                          Case{"chained_44k_stereo.ogg", "sine_44k_stereo_5s.ogg"}}) {
        const Bytes bytes = ReadFixture(c.file);
        const Bytes first = ReadFixture(c.first_stream);
        const std::vector<Page> pages = PagesOf(first);
        for (const size_t piece : {size_t{1}, size_t{7}, size_t{1000}, bytes.size()}) {
            SCOPED_TRACE(std::string(c.file) + " in pieces of " + std::to_string(piece));
            const qx::OggStreamEnd from_start = Track(bytes, 0, true, piece);
            ASSERT_TRUE(from_start.found());
            EXPECT_EQ(from_start.end_offset(), static_cast<qx::i64>(first.size()));
            EXPECT_EQ(from_start.end_position(), pages.back().granule);
            EXPECT_EQ(from_start.serial(), 1u);
            // From inside a page the tracker first searches for one.
            const qx::OggStreamEnd searching = Track(bytes, pages[2].offset + 5, false, piece);
            ASSERT_TRUE(searching.found());
            EXPECT_EQ(searching.end_offset(), static_cast<qx::i64>(first.size()));
        }
    }
}

TEST(AudioOggStreamEnd, NoEndWithoutAnIntactLastPage) {
    const Bytes good = ReadFixture("click_44k_stereo_6s.ogg");
    const std::vector<Page> pages = PagesOf(good);
    Bytes damaged = good;
    damaged[pages.back().offset + pages.back().length - 3] ^=
        0x10;  // a bit of the last page's body
    EXPECT_FALSE(Track(damaged, 0, true, 1000).found()) << "its checksum fails";
    const Bytes cut(good.begin(), good.end() - 1);
    EXPECT_FALSE(Track(cut, 0, true, 1000).found());
    // Damage in an earlier page only makes the tracker search again.
    Bytes early = good;
    early[pages[3].offset + 1] = 'x';
    const qx::OggStreamEnd recovered = Track(early, 0, true, 1000);
    ASSERT_TRUE(recovered.found());
    EXPECT_EQ(recovered.end_position(), pages.back().granule);
}

}  // namespace
}  // namespace audio_test
