// UTF-8 decoding trusts its input: no validation, every byte decodes to some
// value, and nothing is read past the text's NUL.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cstl/support/allocation_failure.h"
#include "foundation/utf8.h"

namespace {

using qx::u32;
using std::vector;

// The bytes followed by their NUL and then by bytes that belong to no text;
// a walk that steps over the NUL picks those up.
std::string with_trailing_garbage(const std::string& bytes) {
    return bytes + std::string("\0\xC3\xA9Z", 4);
}

// The bytes and their NUL in a heap block of exactly that size, so that the
// sanitizer build catches any read past the NUL.
std::unique_ptr<char[]> exact_text(const std::string& bytes) {
    auto block = std::make_unique<char[]>(bytes.size() + 1);
    std::memcpy(block.get(), bytes.data(), bytes.size() + 1);
    return block;
}

vector<u32> codepoints_of(const char* text) {
    qx::vector<unsigned int> out;
    qx::utf8_to_codepoints(text, out);
    return vector<u32>(out.begin(), out.end());
}

vector<unsigned short> utf16_of(const char* text) {
    const qx::array<unsigned short> units = qx::utf8_to_utf16(qx::string(text));
    return vector<unsigned short>(units.begin(), units.end());
}

struct DecodeCase {
    const char* bytes;
    u32 code_point;
    u32 length;
};

TEST(Utf8Decode, ClassifiesByTheLeadByteAlone) {
    const DecodeCase cases[] = {
        {"A", 0x41, 1},
        {"\x7F", 0x7F, 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\x80", 0x80, 1},  // continuation bytes and F8..FF lead nothing
        {"\xBF", 0xBF, 1},
        {"\xF8\x80", 0xF8, 1},
        {"\xFF", 0xFF, 1},
        {"\xC3\x41", 0xC1, 2},          // an ASCII byte taken as a continuation byte
        {"\xC0\x80", 0x0, 2},           // overlong forms are not rejected
        {"\xED\xA0\x80", 0xD800, 3},    // nor are surrogates
        {"\xC3\xA9\xC3\xA9", 0xE9, 2},  // one code point at a time
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        u32 code_point = 0xDEADBEEF;
        EXPECT_EQ(qx::utf8_decode(c.bytes, &code_point), c.length);
        EXPECT_EQ(code_point, c.code_point);
    }
}

TEST(Utf8Decode, SequenceCutShortByTheNulUsesTheBytesBeforeIt) {
    const DecodeCase cases[] = {
        {"\xE2\x82", 0x82, 2},  // (0x2 << 6) | 0x02
        {"\xC3", 0x3, 1},
        {"\xF0\x9F\x98", 0x7D8, 3},
        {"", 0, 0},  // at the NUL there is nothing to decode
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        const auto text = exact_text(c.bytes);
        u32 code_point = 0xDEADBEEF;
        EXPECT_EQ(qx::utf8_decode(text.get(), &code_point), c.length);
        EXPECT_EQ(code_point, c.code_point);
    }
    u32 code_point = 0xDEADBEEF;
    EXPECT_EQ(qx::utf8_decode(nullptr, &code_point), 0u);
    EXPECT_EQ(code_point, 0u);
}

struct WalkCase {
    std::string bytes;
    vector<u32> code_points;
};

// utf8_length, utf8_to_codepoints and utf8_to_utf16 walk the text alike; a
// disagreement would overflow the UTF-16 work block.
const WalkCase walk_cases[] = {
    {"", {}},
    {"A\xC3\xA9", {0x41, 0xE9}},
    {"a\xF0\x9F\x98\x80z", {0x61, 0x1F600, 0x7A}},
    {"\x80\xBF\xFF", {0x80, 0xBF, 0xFF}},
    {"a\xC0\x80"
     "b",
     {0x61, 0x0, 0x62}},
    {"x\xE2\x82", {0x78, 0x82}},  // cut short by the NUL
    {"\xF0\x9F", {0x1F}},
    {"\xC3\x41"
     "B",
     {0xC1, 0x42}},
};

TEST(Utf8Walks, LengthAndCodePointsAgreeAndStopAtTheNul) {
    for (const WalkCase& c : walk_cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const auto exact = exact_text(c.bytes);
        const std::string padded = with_trailing_garbage(c.bytes);
        for (const char* text : {static_cast<const char*>(exact.get()), padded.c_str()}) {
            EXPECT_EQ(qx::utf8_length(text), c.code_points.size());
            EXPECT_EQ(codepoints_of(text), c.code_points);
        }
    }
}

TEST(Utf8Walks, NullTextHasNoCodePoints) {
    EXPECT_EQ(qx::utf8_length(nullptr), 0u);
    EXPECT_EQ(codepoints_of(nullptr), vector<u32>{});
}

TEST(Utf8Walks, CodePointsAreAppendedBehindWhatTheVectorHolds) {
    qx::vector<unsigned int> out;
    out.push_back(7);
    qx::utf8_to_codepoints("A\xC3\xA9", out);
    qx::utf8_to_codepoints(nullptr, out);
    qx::utf8_to_codepoints("", out);
    qx::utf8_to_codepoints("B", out);
    EXPECT_EQ(vector<u32>(out.begin(), out.end()), (vector<u32>{7, 0x41, 0xE9, 0x42}));
}

TEST(Utf8ToUtf16, UnitsOfEachCodePointThenAZeroUnit) {
    for (const WalkCase& c : walk_cases) {
        if (c.bytes.empty()) continue;  // "" makes the empty string, below
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        vector<unsigned short> expected;
        for (u32 code_point : c.code_points) {
            expected.push_back(static_cast<unsigned short>(code_point));
        }
        expected.push_back(0);
        EXPECT_EQ(utf16_of(c.bytes.c_str()), expected);
    }
    // No surrogate pairs: a code point above U+FFFF keeps its low 16 bits.
    EXPECT_EQ(utf16_of("\xF0\x9F\x98\x80"), (vector<unsigned short>{0xF600, 0}));
}

TEST(Utf8ToUtf16, StringWithoutTextGivesAnEmptyArray) {
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        const qx::array<unsigned short> units = qx::utf8_to_utf16(qx::string(text));
        EXPECT_EQ(units.count, 0u);
        EXPECT_EQ(units.data, nullptr);
    }
}

TEST(Utf8ToUtf16, RefusedAllocationRaisesTheAssertionAndGivesAnEmptyArray) {
    const qx::string text("A\xC3\xA9");
    // The work block is the first allocation, the result the second.
    for (int allowed : {0, 1}) {
        SCOPED_TRACE(allowed);
        qx::test::assertion_capture capture;
        qx::test::failing_heap heap(allowed);
        const qx::array<unsigned short> units = qx::utf8_to_utf16(text);
        EXPECT_EQ(units.count, 0u);
        EXPECT_EQ(units.data, nullptr);
        ASSERT_EQ(capture.assertions().size(), 1u);
        EXPECT_EQ(capture.assertions()[0].condition, "p != nullptr");
        EXPECT_EQ(capture.assertions()[0].function,
                  "qx::array<unsigned short,struct qx::DefaultHeapAllocator>::internal_alloc");
    }
}

}  // namespace
