// qx::string reads: hash, equality (with host-cached hashes), length,
// substr and the prefix test whose order of checks the mount lookup relies on.
#include <gtest/gtest.h>

#include "foundation/string.h"
#include "string_support.h"

namespace {

using qx::i32;
using qx::string;
using qx::u32;

using string_testing::cached_length;
using string_testing::give_host_cache;

TEST(StringHash, SignedBytesTimes37WithWrapAround) {
    struct Case {
        const char* text;
        u32 hash;
    };
    const Case cases[] = {
        {nullptr, 0},
        {"", 0},
        {"a", 97},
        {"ab", 97 * 37 + 98},
        {"hello", 200180656u},
        {"\xE9", static_cast<u32>(-23)},       // bytes above 0x7F count negative
        {"\x01\xDB", 0},                       // 1 * 37 - 37: text that hashes to 0
        {"qx::core::RigidBody", 2024583319u},  // wraps at 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(string(c.text).hash(), c.hash);
    }
}

TEST(StringHash, IgnoresTheCachedHash) {
    string s("a");
    give_host_cache(s, 5, string::hash_valid_flag);
    EXPECT_EQ(s.hash(), 97u);
}

TEST(StringEquality, WithStrings) {
    struct Case {
        const char* left;
        const char* right;
        bool equal;
    };
    const Case cases[] = {
        {nullptr, nullptr, true},
        {nullptr, "a", false},
        {"a", nullptr, false},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"abc", "ab", false},
        {"ab", "abc", false},
        {"\x01\xDB", "\x01\xDB", true},   // both hash to 0: compared by bytes
        {"\x01\xDB", "\x02\xB6", false},  // different texts, both hash 0
        {"\x02\xB6", "\x01\xDB", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.left ? c.left : "(empty)") << " == " << (c.right ? c.right : "(empty)"));
        EXPECT_EQ(string(c.left) == string(c.right), c.equal);
    }
    const string s("same");
    EXPECT_TRUE(s == s);
}

TEST(StringEquality, WithByteStrings) {
    const string empty;
    const string text("abc");
    EXPECT_TRUE(empty == nullptr);
    EXPECT_FALSE(empty == "");
    EXPECT_FALSE(empty == "abc");
    EXPECT_FALSE(text == nullptr);
    EXPECT_FALSE(text == "");
    EXPECT_TRUE(text == "abc");
    EXPECT_FALSE(text == "ab");
    EXPECT_FALSE(text == "abcd");
    EXPECT_TRUE(text == text.text());
}

TEST(StringEquality, UsesCachedHashesOfHostStrings) {
    // A valid cached hash is trusted over the text: a wrong one on either side
    // makes equal texts compare unequal...
    string host("abc");
    give_host_cache(host, 12345, string::hash_valid_flag);
    EXPECT_FALSE(string("abc") == host);
    EXPECT_FALSE(host == string("abc"));

    string right_hash("abc");
    give_host_cache(right_hash, string("abc").hash(), string::hash_valid_flag);
    EXPECT_TRUE(string("abc") == right_hash);
    EXPECT_TRUE(right_hash == string("abc"));

    // ...but a hash of 0 on the other side skips the hash test entirely.
    string zero("abc");
    give_host_cache(zero, 0, string::hash_valid_flag);
    EXPECT_TRUE(host == zero);
    EXPECT_FALSE(host == string("abd"));

    // A hash flag that is not set leaves the stored value unused.
    string stale("abc");
    give_host_cache(stale, 12345, 0);
    EXPECT_TRUE(string("abc") == stale);
}

TEST(StringLength, TrustsTheCachedLength) {
    EXPECT_EQ(string().length(), 0u);
    EXPECT_EQ(string("hello").length(), 5u);
    string host("hello");
    give_host_cache(host, 0, cached_length(2));
    EXPECT_EQ(host.length(), 2u);
    give_host_cache(host, 0, 2u << string::length_shift);  // length bits without bit 1
    EXPECT_EQ(host.length(), 5u);
}

TEST(StringSubstr, ClampsPositionAndCount) {
    struct Case {
        const char* text;
        u32 position;
        i32 count;
        const char* result;  // null: the empty string
    };
    const Case cases[] = {
        {"hello", 2, -1, "llo"},  {"hello", 10, 3, nullptr}, {"hello", 1, 100, "ello"},
        {"hello", 0, 0, nullptr}, {"hello", 0, 5, "hello"},  {"hello", 1, 3, "ell"},
        {"hello", 5, 1, nullptr}, {"hello", 4, -7, "o"},     {nullptr, 0, -1, nullptr},
        {nullptr, 3, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.text ? c.text : "(empty)") << " substr(" << c.position
                                        << ", " << c.count << ")");
        const string part = string(c.text).substr(c.position, c.count);
        if (c.result) {
            EXPECT_STREQ(part.text(), c.result);
            EXPECT_EQ(part.capacity(), part.length() + 8);
        } else {
            EXPECT_EQ(part.text(), nullptr);
            EXPECT_EQ(part.capacity(), 0u);
        }
    }

    string host("hello");
    give_host_cache(host, 0, cached_length(3));
    EXPECT_STREQ(host.substr(1, -1).text(), "el");
}

TEST(StringStartsWith, OrderOfChecksAndAsciiFolding) {
    struct Case {
        const char* text;  // null: the empty string
        const char* prefix;
        bool case_sensitive;
        bool case_folded;
    };
    const Case cases[] = {
        {nullptr, nullptr, false, false},  // the empty string starts with nothing
        {nullptr, "", false, false},
        {nullptr, "a", false, false},
        {"Data/file", nullptr, true, true},  // a null prefix fits any text
        {"Data/file", "", false, false},     // "" fits none
        {"Data/file", "Data/file/x", false, false},
        {"Data/file", "Data/file", true, true},
        {"Data/file", "Data", true, true},
        {"Data/file", "data", false, true},
        {"data/file", "DATA/", false, true},
        {"Data/file", "Date", false, false},
        {"[x", "{x", false, false},  // 0x5B / 0x7B: only letters fold
        {"@x", "`x", false, false},
        {"\xC9t\xC9", "\xE9t\xE9", false, false},  // no folding beyond ASCII
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.text ? c.text : "(empty)") << " / " << (c.prefix ? c.prefix : "(null)"));
        const string s(c.text);
        EXPECT_EQ(s.starts_with(c.prefix, false), c.case_sensitive);
        EXPECT_EQ(s.starts_with(c.prefix, true), c.case_folded);
    }
}

TEST(StringStartsWith, ComparesAgainstTheCachedLength) {
    string host("hello");
    give_host_cache(host, 0, cached_length(2));
    EXPECT_TRUE(host.starts_with("he", false));
    EXPECT_FALSE(host.starts_with("hel", false));
}

}  // namespace
