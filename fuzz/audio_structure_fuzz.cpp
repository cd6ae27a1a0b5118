// libFuzzer driver that builds whole streams: the input's bytes choose the
// fields of every header (channels, block sizes, codebooks, floors, residues,
// mappings, modes) and the audio packets, which the stream builder of the
// tests writes as an Ogg Vorbis file; that file is opened and decoded to the
// end. Byte mutation of real files seldom rebuilds a valid setup header, so
// the decode paths behind unusual setups (sparse or empty books, residues of
// any type and range, couplings, many channels) are reached here instead.
// Most choices stay in the valid range so that most inputs pass setup.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>

#include "fuzz/fuzz_stream.h"
#include "vorbis_stream_builder.h"

namespace {

using namespace vorbis_fixture;

// Values per dimension of a lookup-type-1 book: the largest r with
// r^dimensions <= entries.
std::uint32_t Lookup1Values(std::uint32_t entries, std::uint32_t dimensions) {
    // Starts at 1 and climbs while the next base still fits: with 16 entries and 2 dimensions, 4 *
    // 4 = 16 fits and 5 * 5 = 25 does not, so the result is 4. The inner loop stops at the first
    // power above entries, which keeps the product within 64 bits. The dimensions must be at least
    // 1, or the power stays 1 and the search does not end.
    std::uint32_t r = 1;
    for (;;) {
        std::uint64_t power = 1;
        for (std::uint32_t i = 0; i < dimensions && power <= entries; ++i) power *= r + 1;
        if (power > entries) return r;
        ++r;
    }
}

// Draws a whole Stream from the fuzzer's bytes, field by field, so the same input gives the same
// stream. Once the bytes run out, the provider answers with the low end of a range and with false,
// so the loops here must end on those answers too.
class StreamPicker {
public:
    explicit StreamPicker(FuzzedDataProvider& in) : in_(in) {}

    // The order matters: residues need the channels and the long block size, mappings count the
    // floors and residues, modes count the mappings, and the audio packets need the finished
    // setup.
    Stream Pick() {
        Stream stream;
        stream.channels =
            in_.ConsumeBool() ? Range<std::uint8_t>(1, 2) : Range<std::uint8_t>(1, 16);
        stream.log_short_block = Range<std::uint8_t>(6, 9);
        // Drawn from the short size up, since a long block may not be smaller than a short one.
        // The short size ends at 9, so the upper bound of 9 still leaves a valid range.
        stream.log_long_block =
            Range<std::uint8_t>(stream.log_short_block, in_.ConsumeBool() ? 9 : 13);
        Setup& setup = stream.setup;
        setup.codebooks.clear();
        for (int i = Range(1, 6); i > 0; --i) setup.codebooks.push_back(PickCodebook());
        // Must be set before the floors and residues are picked: Book() draws their book numbers
        // below this count.
        books_ = static_cast<int>(setup.codebooks.size());
        setup.floors.assign(Range<std::size_t>(1, 2), {});
        for (Floor1& floor : setup.floors) floor = PickFloor();
        setup.residues.assign(Range<std::size_t>(1, 2), {});
        for (Residue& residue : setup.residues) residue = PickResidue(stream);
        setup.mappings.assign(Range<std::size_t>(1, 2), {});
        for (Mapping& mapping : setup.mappings) mapping = PickMapping(stream);
        setup.modes.assign(Range<std::size_t>(1, 4), {});
        for (Mode& mode : setup.modes) {
            mode.long_block = in_.ConsumeBool();
            mode.mapping =
                Range<std::uint8_t>(0, static_cast<std::uint8_t>(setup.mappings.size() - 1));
        }
        PickAudio(stream);
        return stream;
    }

private:
    template <typename T = int>
    T Range(T low, T high) {
        return in_.ConsumeIntegralInRange<T>(low, high);
    }

    // Lengths that never over-fill the code: the shortest that gives every
    // used entry a codeword, some of them longer.
    std::uint8_t LengthFor(std::uint32_t used) {
        // Five used entries give ILog(4) = 3, and the eight codewords of length 3 have room for
        // all five. Longer codewords take less of the code, so lengthening some cannot over-fill
        // it. No used entry is handled apart so that used - 1 does not wrap; the length is then 1.
        const int shortest = std::max(1, ILog(used > 0 ? used - 1 : 0));
        return static_cast<std::uint8_t>(
            std::min(shortest + (in_.ConsumeBool() ? 0 : Range(0, 4)), 30));
    }

    Codebook PickCodebook() {
        Codebook book;
        book.dimensions =
            in_.ConsumeBool() ? Range<std::uint32_t>(1, 8) : Range<std::uint32_t>(1, 300);
        book.entries =
            in_.ConsumeBool() ? Range<std::uint32_t>(1, 16) : Range<std::uint32_t>(1, 1024);
        switch (Range(0, 2)) {
            case 0:
                book.coding = Codebook::Coding::Plain;
                book.lengths.clear();
                for (std::uint32_t i = 0; i < book.entries; ++i)
                    book.lengths.push_back(LengthFor(book.entries));
                break;
            case 1: {
                book.coding = Codebook::Coding::Sparse;
                // An entry is used with a chance of density in four, so 4 uses them all.
                const int density = Range(0, 4);  // 0: no entry used
                std::uint32_t used = 0;
                book.lengths.assign(book.entries, 0);
                // Two passes, because LengthFor needs the final count: the first marks used
                // entries with a placeholder length of 1, the second replaces it. Length 0 stays
                // as the mark of an unused entry.
                for (std::uint8_t& length : book.lengths)
                    if (Range(0, 3) < density) length = 1, ++used;
                for (std::uint8_t& length : book.lengths)
                    if (length) length = LengthFor(used);
                break;
            }
            default: {
                book.coding = Codebook::Coding::Ordered;
                book.first_length = LengthFor(book.entries);
                book.runs.clear();
                std::uint32_t left = book.entries;
                // Run i counts the entries whose codewords are first_length + i bits long: 10
                // entries starting at length 4 may split into runs of 3 and 7, for lengths 4 and
                // 5. The limit keeps lengths at 30 or less and ends the loop when the input has
                // run out and each run drawn is 0.
                while (left > 0 && book.first_length + book.runs.size() < 31) {
                    const std::uint32_t run =
                        in_.ConsumeBool() ? left : Range<std::uint32_t>(0, left);
                    book.runs.push_back(run);
                    left -= run;
                }
                break;
            }
        }
        book.lookup_type = Range<std::uint8_t>(0, 2);
        // Type 2 stores a value for each dimension of each entry, up to 1024 * 300 = 307200 here.
        // Type 1 needs at most 1024, one per entry when there is a single dimension.
        if (book.lookup_type == 2 && book.entries * book.dimensions > 4096) book.lookup_type = 1;
        if (book.lookup_type != 0) {
            // Small exponents keep the values finite: minimum and delta up to 2^10.
            book.minimum = Range<std::uint32_t>(768, 798) << 21 | Range<std::uint32_t>(0, 0x1FFFFF);
            // The top bit is the sign of the packed float; delta is left without it.
            if (in_.ConsumeBool()) book.minimum |= 0x80000000u;
            book.delta = Range<std::uint32_t>(768, 798) << 21 | Range<std::uint32_t>(0, 0x1FFFFF);
            book.value_bits = Range<std::uint8_t>(1, 16);
            book.sequence_p = in_.ConsumeBool();
            // The header does not store this count. A decoder derives it from the lookup type,
            // entries and dimensions, so it must match exactly or the fields after it are read
            // from the wrong bits.
            const std::uint32_t values = book.lookup_type == 1
                                             ? Lookup1Values(book.entries, book.dimensions)
                                             : book.entries * book.dimensions;
            for (std::uint32_t i = 0; i < values; ++i)
                book.multiplicands.push_back(in_.ConsumeIntegral<std::uint16_t>() &
                                             ((1u << book.value_bits) - 1));
        }
        return book;
    }

    int Book() { return Range(0, books_ - 1); }

    Floor1 PickFloor() {
        Floor1 floor;
        floor.multiplier = Range<std::uint8_t>(1, 4);
        floor.range_bits = Range<std::uint8_t>(4, 12);
        floor.classes.assign(Range<std::size_t>(1, 4), {});
        for (Floor1::Class& c : floor.classes) {
            c.dimensions = Range<std::uint8_t>(1, 8);
            c.subclass_bits = Range<std::uint8_t>(0, 3);
            c.masterbook = static_cast<std::uint8_t>(Book());
            c.subclass_books.clear();
            // Two subclass bits make four subclasses, each with its own book; -1 stands for a
            // subclass without one.
            for (int i = 0; i < 1 << c.subclass_bits; ++i)
                c.subclass_books.push_back(in_.ConsumeBool() ? -1 : Book());
        }
        // Distinct X values, at most 65 in all as the format requires.
        std::set<std::uint32_t> xs{0, 1u << floor.range_bits};
        for (int i = Range(0, 6); i > 0; --i) {
            const std::uint8_t c =
                Range<std::uint8_t>(0, static_cast<std::uint8_t>(floor.classes.size() - 1));
            if (xs.size() + floor.classes[c].dimensions > 65) break;
            floor.partition_classes.push_back(c);
            for (int k = 0; k < floor.classes[c].dimensions; ++k) {
                std::uint32_t x = Range<std::uint32_t>(0, (1u << floor.range_bits) - 1);
                // A taken X steps on by x * 7 + 3 within the range: with 4 range bits, 5 moves to
                // 38 % 16 = 6. The number of tries is limited so that the loop ends even when few
                // values are free.
                for (int tries = 0; xs.count(x) && tries < 8; ++tries)
                    x = (x * 7 + 3) % (1u << floor.range_bits);
                xs.insert(x);
                floor.xs.push_back(x);
            }
        }
        // Classes no partition uses are not written.
        std::uint8_t highest = 0;
        // A class is dropped only above the highest one in use: partitions of classes 0 and 2 keep
        // classes 0 to 2, so the partitions' class numbers stay valid.
        for (std::uint8_t c : floor.partition_classes) highest = std::max(highest, c);
        floor.classes.resize(floor.partition_classes.empty() ? 0 : highest + 1u);
        return floor;
    }

    Residue PickResidue(const Stream& stream) {
        Residue residue;
        residue.type = Range<std::uint16_t>(0, 2);
        // A block of 2^n samples has half as many spectral values: 1024 for a long block of 2048.
        // Type 2 interleaves the channels into one vector, so its reach for two channels is 2048.
        const std::uint32_t half = 1u << (stream.log_long_block - 1);
        const std::uint32_t reach = residue.type == 2 ? half * stream.channels : half;
        residue.begin = in_.ConsumeBool() ? 0 : Range<std::uint32_t>(0, reach);
        // The end is never before the beginning, but may lie up to 64 values past the spectrum to
        // exercise the decoder's clamping.
        residue.end = Range<std::uint32_t>(residue.begin, reach + (in_.ConsumeBool() ? 0 : 64));
        residue.partition_size =
            in_.ConsumeBool() ? Range<std::uint32_t>(1, 64) : Range<std::uint32_t>(1, 1024);
        residue.classbook = static_cast<std::uint8_t>(Book());
        residue.cascades.assign(Range<std::size_t>(1, 8), 0);
        residue.books.assign(residue.cascades.size(), {});
        for (std::size_t c = 0; c < residue.cascades.size(); ++c) {
            residue.cascades[c] =
                in_.ConsumeBool() ? Range<std::uint8_t>(0, 7) : in_.ConsumeIntegral<std::uint8_t>();
            // Bit p of a cascade says that pass p has a book, and books holds entries for the set
            // bits only: cascade 5 gets two, for passes 0 and 2.
            for (int pass = 0; pass < 8; ++pass)
                if (residue.cascades[c] >> pass & 1)
                    residue.books[c].push_back(static_cast<std::uint8_t>(Book()));
        }
        return residue;
    }

    Mapping PickMapping(const Stream& stream) {
        Mapping mapping;
        const std::uint8_t floors = static_cast<std::uint8_t>(stream.setup.floors.size());
        const std::uint8_t residues = static_cast<std::uint8_t>(stream.setup.residues.size());
        mapping.submaps.assign(Range<std::size_t>(1, in_.ConsumeBool() ? 1 : 4), {});
        for (Mapping::Submap& submap : mapping.submaps) {
            submap.floor = Range<std::uint8_t>(0, floors - 1);
            submap.residue = Range<std::uint8_t>(0, residues - 1);
        }
        // Coupling needs two different channels. Adding 1 to channels - 1 before the modulo cannot
        // lead back to the magnitude: of three channels, magnitude 2 plus 1 gives angle 0. With
        // one channel that range would be empty.
        if (stream.channels > 1)
            for (int i = Range(0, stream.channels - 1); i > 0; --i) {
                const std::uint32_t magnitude = Range<std::uint32_t>(0, stream.channels - 1u);
                const std::uint32_t angle =
                    (magnitude + Range<std::uint32_t>(1, stream.channels - 1u)) % stream.channels;
                mapping.couplings.push_back({magnitude, angle});
            }
        // The channel-to-submap table is needed only when there is a choice of submap.
        if (mapping.submaps.size() > 1)
            for (int c = 0; c < stream.channels; ++c)
                mapping.mux.push_back(
                    Range<std::uint8_t>(0, static_cast<std::uint8_t>(mapping.submaps.size() - 1)));
        return mapping;
    }

    // Pages of packets of chosen bytes behind each packet's mode fields.
    void PickAudio(Stream& stream) {
        const int pages = Range(1, 4);
        std::int64_t granule = 0;
        for (int p = 0; p < pages; ++p) {
            AudioPage page;
            for (int i = Range(1, 4); i > 0; --i) {
                const auto mode = Range<std::uint32_t>(
                    0, static_cast<std::uint32_t>(stream.setup.modes.size() - 1));
                BitWriter bits = AudioPacketStart(stream.setup, mode);
                for (std::uint8_t byte : in_.ConsumeBytes<std::uint8_t>(Range<std::size_t>(0, 300)))
                    bits.Put(byte, 8);
                page.packets.push_back(bits.bytes());
            }
            // Each packet adds at most one long block, so the position never goes backwards: three
            // packets of 2048 add up to 6144. Pages before the last may carry -1 instead, while
            // the total runs on.
            granule += Range<std::int64_t>(0, 1 << stream.log_long_block) *
                       static_cast<std::int64_t>(page.packets.size());
            page.granule = in_.ConsumeBool() || p + 1 == pages ? granule : -1;
            page.last = p + 1 == pages;
            stream.audio.push_back(page);
        }
    }

    FuzzedDataProvider& in_;
    int books_ = 1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // Must outlive the stream: FuzzFile keeps a pointer to these bytes and does not copy them.
    const Bytes file = Write(StreamPicker(in).Pick());
    qx::AudioData* stream = fuzz::OpenInput(file.data(), file.size(), ~std::size_t{0});
    if (!stream) return 0;
    fuzz::Decode(*stream, file.size(), fuzz::kToTheEnd);
    stream->release();
    return 0;
}
