// Numbered placeholders, number and pointer text, parse_int, format_string
// and FormatCount.
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/format.h"
#include "foundation/string.h"

namespace {

using qx::i32;
using qx::string;
using qx::u32;

// Null text shows as "(empty)", so an empty string without a buffer cannot pass for one that holds
// "".
std::string text_of(const string& s) { return s.text() ? s.text() : "(empty)"; }

TEST(StringArg, FillsTheFirstOfTheLowestNumberedPlaceholder) {
    struct Case {
        const char* message;
        std::vector<unsigned> args;
        const char* result;
    };
    const Case cases[] = {
        {"%1 of %2", {3, 7}, "3 of 7"},
        {"%1 of %2", {7, 3}, "7 of 3"},
        {"%2 before %1", {5}, "%2 before 5"},
        {"%2 before %1", {5, 6}, "6 before 5"},
        {"%1 and %1", {4}, "4 and %1"},
        {"%1 and %1", {4, 9}, "4 and 9"},
        {"100%", {1}, "100%"},
        {"50% done", {1, 2}, "50% done"},
        {"%%1", {8}, "%8"},
        {"%a%1%", {8}, "%a8%"},
        {"%01", {1}, "1"},
        {"%10 and %9", {1}, "%10 and 1"},  // %10 is one placeholder, not %1 and a 0
        {"%10 and %9", {1, 2}, "2 and 1"},
        {"%1%2", {1, 2}, "12"},
        {"x%3y", {42}, "x42y"},
        {"%4294967295 %1", {7}, "7 %1"},  // the number wraps to -1, compared signed
        {"Bullet: %1 bodies to create, %2 to delete, %3 to update",
         {1, 0, 12},
         "Bullet: 1 bodies to create, 0 to delete, 12 to update"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        string message(c.message);
        for (unsigned value : c.args) message.arg(value);
        EXPECT_EQ(text_of(message), c.result);
    }
}

TEST(StringArg, InsertedTextIsScannedByTheNextCall) {
    string message("%1 then %2");
    // The inserted %0 has a lower number than %2, so the next call fills it first. Inserted text
    // that holds a % and digits can thus take a later argument.
    message.arg(string("%0"));
    EXPECT_EQ(text_of(message), "%0 then %2");
    message.arg(5u);
    EXPECT_EQ(text_of(message), "5 then %2");
}

TEST(StringArg, EachArgumentKindInsertsItsText) {
    int local = 0;
    const void* pointer = reinterpret_cast<const void*>(std::uintptr_t{0x1234ABCD});
    const char* null_text = nullptr;
    string host_value("host");
    host_value.cached_hash = 77;
    host_value.flags =
        string::hash_valid_flag | (4u << string::length_shift) | string::length_valid_flag;

    EXPECT_EQ(text_of(string("<%1>").arg(4294967295u)), "<4294967295>");
    EXPECT_EQ(text_of(string("<%1>").arg(-12)), "<-12>");
    EXPECT_EQ(text_of(string("<%1>").arg(INT_MIN)), "<-2147483648>");
    EXPECT_EQ(text_of(string("<%1>").arg("text")), "<text>");
    EXPECT_EQ(text_of(string("<%1>").arg(null_text)), "<>");
    EXPECT_EQ(text_of(string("<%1>").arg(string())), "<>");
    EXPECT_EQ(text_of(string("<%1>").arg(pointer)), "<#000000001234ABCD>");
    EXPECT_EQ(text_of(string("<%1>").arg(host_value)), "<host>");
    const void* stack_pointer = &local;
    EXPECT_EQ(text_of(string("%1").arg(stack_pointer)), text_of(qx::to_string(stack_pointer)));
}

TEST(StringArg, ResultIsANewStringWithoutCache) {
    string host_value("v");
    host_value.cached_hash = 77;
    host_value.flags =
        string::hash_valid_flag | (1u << string::length_shift) | string::length_valid_flag;
    const char* messages[] = {"%1", "a%1", "%1b"};
    for (const char* m : messages) {
        SCOPED_TRACE(m);
        string message(m);
        message.cached_hash = 5;
        message.flags = string::hash_valid_flag;
        message.arg(host_value);
        EXPECT_EQ(message.cached_hash, 0u);
        EXPECT_EQ(message.flags, 0u);
    }
}

TEST(StringArg, LeavesStringsWithoutPlaceholderOrTextAlone) {
    string empty;
    empty.arg(1u).arg("x");
    EXPECT_EQ(empty.capacity(), 0u);
    EXPECT_EQ(empty.text(), nullptr);

    string plain("50% done");
    plain.cached_hash = 9;
    plain.flags = string::hash_valid_flag;
    // The same block afterwards shows that a call with nothing to fill does not rebuild the
    // string, so the cached hash may stay valid.
    const char* block = plain.text();
    plain.arg(1u);
    EXPECT_EQ(plain.text(), block);
    EXPECT_EQ(plain.flags, string::hash_valid_flag);

    string only_placeholder("%1");
    only_placeholder.arg("");  // nothing left: the empty string, no buffer
    EXPECT_EQ(only_placeholder.capacity(), 0u);
    EXPECT_EQ(only_placeholder.text(), nullptr);
}

TEST(StringArg, ArgumentMayBeTheMessageItself) {
    string message("a%1b");
    // The argument is the string being changed, so its old text must stay readable until the
    // result is built: "a", then "a%1b", then "b".
    message.arg(message);
    EXPECT_EQ(text_of(message), "aa%1bb");
}

TEST(NumberText, UnsignedSignedAndPointer) {
    EXPECT_EQ(text_of(qx::to_string(0u)), "0");
    EXPECT_EQ(text_of(qx::to_string(4294967295u)), "4294967295");
    EXPECT_EQ(text_of(qx::to_string(0)), "0");
    EXPECT_EQ(text_of(qx::to_string(-7)), "-7");
    // 2147483648 does not fit in an i32, so INT_MIN cannot be printed by negating it as a signed
    // value.
    EXPECT_EQ(text_of(qx::to_string(INT_MIN)), "-2147483648");
    EXPECT_EQ(text_of(qx::to_string(INT_MAX)), "2147483647");

    struct PointerCase {
        std::uintptr_t value;
        const char* text;
    };
    const PointerCase pointers[] = {
        {0, "#0000000000000000"},
        {0xABCDEF, "#0000000000ABCDEF"},
        {0x00007F12DEADBEEFull, "#00007F12DEADBEEF"},
        {UINTPTR_MAX, "#FFFFFFFFFFFFFFFF"},
    };
    for (const PointerCase& c : pointers) {
        SCOPED_TRACE(c.text);
        const string text = qx::to_string(reinterpret_cast<const void*>(c.value));
        EXPECT_EQ(text_of(text), c.text);
        EXPECT_EQ(text.flags, 0u);
    }
}

TEST(ParseInt, OptionalMinusThenDigits) {
    struct Case {
        const char* text;
        i32 value;
        int end;  // offset of the first byte not read
    };
    // A lone minus is consumed and gives 0, while a plus or a space stops the parse at offset 0.
    // The digits add up in 32 unsigned bits and are then taken as signed: 2147483648 becomes
    // INT_MIN and 4294967296 wraps to 0, with all 10 digits consumed.
    const Case cases[] = {
        {"123", 123, 3},
        {"-12x", -12, 3},
        {"-", 0, 1},
        {"+5", 0, 0},
        {" 5", 0, 0},
        {"", 0, 0},
        {"x1", 0, 0},
        {"007", 7, 3},
        {"-0", 0, 2},
        {"2147483647", INT_MAX, 10},
        {"2147483648", INT_MIN, 10},
        {"4294967295", -1, 10},
        {"4294967296", 0, 10},  // no overflow test: unsigned wrap-around
        {"--1", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* end = nullptr;
        EXPECT_EQ(qx::parse_int(c.text, &end), c.value);
        EXPECT_EQ(end - c.text, c.end);
        EXPECT_EQ(qx::parse_int(c.text, nullptr), c.value);
    }
}

TEST(FormatString, PrintfConversions) {
    EXPECT_EQ(
        text_of(qx::format_string("ASSERT(%s) failed at line %d: %u%%", "p != nullptr", 181, 7u)),
        "ASSERT(p != nullptr) failed at line 181: 7%");
    const string formatted = qx::format_string("%s", "abc");
    EXPECT_EQ(formatted.capacity(), 11u);
    EXPECT_EQ(formatted.flags, 0u);

    const string empty = qx::format_string("%s", "");
    EXPECT_EQ(empty.capacity(), 0u);
    EXPECT_EQ(empty.text(), nullptr);
}

TEST(FormatString, CutsOutputAfter4095Characters) {
    struct Case {
        std::size_t produced;
        u32 kept;
    };
    const Case cases[] = {{4094, 4094}, {4095, 4095}, {4096, 4095}, {5000, 4095}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.produced);
        std::string long_text(c.produced - 1, 'a');
        // A different last character shows which end was cut: it survives at 4,095 characters and
        // is gone at 4,096.
        long_text += 'z';
        const string s = qx::format_string("%s", long_text.c_str());
        EXPECT_EQ(s.length(), c.kept);
        EXPECT_EQ(std::string(s.text()), long_text.substr(0, c.kept));
    }
}

TEST(FormatString, EncodingErrorGivesTheEmptyString) {
    // In the "C" locale a wide character above 0x7F cannot be converted.
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    // setlocale may reuse the storage behind its result, so the name is copied before the next
    // call changes the locale.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_CTYPE, "C");
    const string s = qx::format_string("before %ls after", L"\u00E9");
    // The locale belongs to the whole process, so it is put back before the checks.
    std::setlocale(LC_CTYPE, saved.c_str());
    // The text before the failed conversion is dropped as well.
    EXPECT_EQ(s.capacity(), 0u);
    EXPECT_EQ(s.text(), nullptr);
}

TEST(FormatCount, ThousandsAndMillionsInSinglePrecision) {
    struct Case {
        i32 count;
        const char* text;
    };
    const Case cases[] = {
        {-5, "-5"},          {INT_MIN, "-2147483648"}, {0, "0"},       {999, "999"},
        {1000, "1.0K"},      {1050, "1.1K"},           {1450, "1.5K"},  // in double this is 1.45 -> "1.4K"
        {999999, "1000.0K"},                     // no switch to millions below 1,000,000
        {1000000, "1.0M"},   {1050000, "1.0M"},  // in double this is "1.1M"
        {12345678, "12.3M"}, {INT_MAX, "2147.5M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(text_of(qx::FormatCount(c.count)), c.text);
    }
}

}  // namespace
