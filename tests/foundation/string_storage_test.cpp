// qx::string buffers: when a block is allocated, its exact size, when it is
// reused, the empty form, the cache carried or dropped, and allocation failure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cstl/heap_allocator"
#include "foundation/assert.h"
#include "foundation/string.h"
#include "string_support.h"

namespace {

using qx::string;
using qx::u32;

using string_testing::cached_length;
using string_testing::give_host_cache;

// Checks the whole empty form at once: no block, and a cleared cache too. A length flag left on a
// string without a block would still claim bytes that are not there.
void expect_empty_form(const string& s) {
    EXPECT_EQ(s.capacity(), 0u);
    EXPECT_EQ(s.text(), nullptr);
    EXPECT_EQ(s.cached_hash, 0u);
    EXPECT_EQ(s.flags, 0u);
}

TEST(StringStorage, EveryEmptyTextIsTheBufferlessForm) {
    const char* abc = "abc";
    struct Case {
        const char* what;
        string value;
    };
    const Case cases[] = {
        {"default", string()},
        {"null bytes", string(nullptr)},
        {"\"\"", string("")},
        {"empty range", string(abc, abc)},
        {"reversed range", string(abc + 3, abc)},
        {"null range", string(nullptr, abc)},
        {"copy of empty", string(string())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_empty_form(c.value);
    }

    // Each way of emptying starts from a string that owns a block, so these lines show the block
    // being given up, not kept with a lone terminator. Assigning "hello" in between brings a block
    // back.
    string s("hello");
    s.assign("");
    expect_empty_form(s);
    s.assign("hello");
    // The end lies one byte before the start. The range counts as empty and must not turn into a
    // huge unsigned length.
    s.assign(abc + 2, abc + 1);
    expect_empty_form(s);
    s.assign("hello");
    s.clear();
    expect_empty_form(s);
}

// The steps share one string and depend on their order, since each row expects the capacity the
// row before it left. A text fits when its length plus the terminator is at most the capacity;
// otherwise the new block is length + 8.
TEST(StringStorage, AssignAllocatesLengthPlusEightOnlyWhenTheTextDoesNotFit) {
    struct Step {
        const char* text;
        u32 capacity;
        bool same_block;
    };
    const Step steps[] = {
        {"abc", 11, false},          // 3 + 8
        {"0123456789", 11, true},    // 10 + 1 fits in 11
        {"0123456789A", 19, false},  // 11 + 1 does not: 11 + 8
        {"xy", 19, true},            // a shorter text keeps the larger block
        {"0123456789ABCDEFGH", 19, true},
    };
    // Starts without a block, so the first step compares against null and must report a new block.
    string s;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        const char* before = s.text();
        s.assign(step.text);
        EXPECT_STREQ(s.text(), step.text);
        EXPECT_EQ(s.capacity(), step.capacity);
        EXPECT_EQ(s.text() == before, step.same_block);
    }
}

TEST(StringStorage, AssignRangeTakesExactlyTheRange) {
    const char* text = "hello world";
    // Bytes 6 to 8 are "wor", and the source has no terminator after them, so the string must
    // write its own. Capacity is 3 + 8 = 11, which also holds the five bytes and terminator
    // assigned next.
    string s(text + 6, text + 9);
    EXPECT_STREQ(s.text(), "wor");
    EXPECT_EQ(s.capacity(), 11u);
    s.assign(text, text + 5);
    EXPECT_STREQ(s.text(), "hello");
}

// A source pointer equal to the string's own text counts as self-assignment, whatever the end
// pointer says. The two-byte range below therefore does not cut "hello" to "he", and the cache
// survives as well.
TEST(StringStorage, AssignFromOwnTextPointerChangesNothing) {
    string s("hello");
    // 1234 is just a marker: if either assign cleared or recomputed the cache, the value would
    // change.
    give_host_cache(s, 1234, string::hash_valid_flag | cached_length(5));
    const char* block = s.text();
    s.assign(s.text(), s.text() + 2);
    s.assign(s.text());
    EXPECT_STREQ(s.text(), "hello");
    EXPECT_EQ(s.text(), block);
    EXPECT_EQ(s.cached_hash, 1234u);
    EXPECT_EQ(s.flags, string::hash_valid_flag | cached_length(5));
}

TEST(StringStorage, AssignFromInsideOwnTextMovesInPlace) {
    string s("hello world");
    const char* block = s.text();
    // The source starts six bytes into the destination block and "world" needs 6 of its 19 bytes,
    // so the text is shifted down without allocating. Capacity stays at 11 + 8.
    s.assign(s.text() + 6);  // overlapping source and destination
    EXPECT_STREQ(s.text(), "world");
    EXPECT_EQ(s.text(), block);
    EXPECT_EQ(s.capacity(), 19u);

    s.assign("abcdefgh");
    // Source and destination overlap by five bytes here, so the copy has to cope with overlap. The
    // terminator lands at index 6, inside the old text, and must be written after the bytes have
    // moved.
    s.assign(s.text() + 1, s.text() + 7);
    EXPECT_STREQ(s.text(), "bcdefg");
}

// An append stays in place when the joined length plus the terminator fits; otherwise the block
// becomes the joined length + 65. An empty target follows the assign rule of length + 8 instead.
TEST(StringStorage, AppendGrowsToTotalPlus65AndLaterSmallAppendsFit) {
    struct Case {
        std::string target, appended, joined;
        u32 capacity;
        bool same_block;
    };
    const std::string twenty(20, 'x');
    const Case cases[] = {
        {"abc", "def", "abcdef", 11, true},          // 6 + 1 <= 11
        {"abc", twenty, "abc" + twenty, 88, false},  // 23 + 65
        {"abc", "", "abc", 11, true},
        {"", "abc", "abc", 11, false},  // into an empty string: a copy, length + 8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " += " + c.appended);
        string s(c.target.c_str());
        // Null for the empty target, which is why that row expects a different block.
        const char* before = s.text();
        s += string(c.appended.c_str());
        EXPECT_STREQ(s.text(), c.joined.c_str());
        EXPECT_EQ(s.capacity(), c.capacity);
        EXPECT_EQ(s.text() == before, c.same_block);
    }

    string grown("abc");
    grown += string(twenty.c_str());  // 23 bytes in 88
    const char* block = grown.text();
    // 23 + 64 = 87 bytes, and the terminator takes the last of the 88, so the boundary itself
    // still counts as fitting.
    grown += string(std::string(64, 'y').c_str());  // 87 + 1 fits exactly
    EXPECT_EQ(grown.text(), block);
    EXPECT_EQ(grown.length(), 87u);
    // 88 bytes plus the terminator need 89, one more than the block has, so it grows to 88 + 65 =
    // 153.
    grown += string("z");
    EXPECT_EQ(grown.capacity(), 88u + 65u);
    EXPECT_EQ(grown.length(), 88u);
}

TEST(StringStorage, EmptyPlusEmptyStaysBufferless) {
    string s;
    s += string();
    expect_empty_form(s);
    expect_empty_form(string() + string());
}

TEST(StringStorage, SelfAppendUsesTheTextAsItWasBefore) {
    string in_place("abc");  // 6 + 1 fits in 11
    // Source and target are one buffer. The length must be taken before the copy, because the
    // first byte written replaces the terminator that ends the source.
    in_place += in_place;
    EXPECT_STREQ(in_place.text(), "abcabc");
    EXPECT_EQ(in_place.capacity(), 11u);

    // Capacity is 10 + 8 = 18 and 21 bytes are needed, so the string moves to 20 + 65 = 85. The
    // old block has to stay readable until both halves are copied.
    string growing("0123456789");  // 20 + 1 does not fit in 18
    growing += growing;
    EXPECT_STREQ(growing.text(), "01234567890123456789");
    EXPECT_EQ(growing.capacity(), 85u);

    string none;
    none += none;
    expect_empty_form(none);
}

TEST(StringStorage, OperatorPlusJoinsWithoutTouchingItsOperands) {
    const string left("ab");
    const string right("cd");
    const string joined = left + right;
    EXPECT_STREQ(joined.text(), "abcd");
    EXPECT_STREQ(left.text(), "ab");
    EXPECT_STREQ(right.text(), "cd");
    EXPECT_STREQ((string() + right).text(), "cd");
    EXPECT_STREQ((left + string()).text(), "ab");
}

TEST(StringStorage, CopyDropsTheCacheWhileAssignmentCarriesIt) {
    // The claimed length matches "hello", so operations that trust the cache still see the right
    // text.
    const u32 host_flags = string::hash_valid_flag | cached_length(5);
    string host("hello");
    give_host_cache(host, 99, host_flags);

    // The copy constructor makes its own block of 5 + 8 = 13 and starts with a clear cache, unlike
    // operator= below.
    const string copy(host);
    EXPECT_STREQ(copy.text(), "hello");
    EXPECT_NE(copy.text(), host.text());
    EXPECT_EQ(copy.capacity(), 13u);
    EXPECT_EQ(copy.cached_hash, 0u);
    EXPECT_EQ(copy.flags, 0u);

    string assigned("x");
    assigned = host;
    EXPECT_STREQ(assigned.text(), "hello");
    EXPECT_NE(assigned.text(), host.text());
    EXPECT_EQ(assigned.cached_hash, 99u);
    EXPECT_EQ(assigned.flags, host_flags);

    string appended_to_empty;
    // Appending to an empty string behaves as an assignment: the capacity is 13, not 5 + 65, and
    // the source's cache comes along.
    appended_to_empty += host;
    EXPECT_EQ(appended_to_empty.capacity(), 13u);
    EXPECT_EQ(appended_to_empty.cached_hash, 99u);
    EXPECT_EQ(appended_to_empty.flags, host_flags);

    struct Change {
        const char* what;
        void (*apply)(string&, const string& host);
    };
    // Each of these must leave no cache behind. Appending nothing clears it although the text
    // stays the same, and the operator+ case assigns from a temporary whose own cache is clear.
    const Change clearing[] = {
        {"assign", [](string& s, const string&) { s.assign("abc"); }},
        {"append", [](string& s, const string& h) { s += h; }},
        {"append nothing", [](string& s, const string&) { s += string(); }},
        {"operator+", [](string& s, const string&) { s = s + string("!"); }},
        {"clear", [](string& s, const string&) { s.clear(); }},
    };
    for (const Change& change : clearing) {
        SCOPED_TRACE(change.what);
        // A new string with a full cache for each change, so one change cannot hide that the next
        // one clears nothing.
        string s("hello");
        give_host_cache(s, 99, host_flags);
        change.apply(s, host);
        EXPECT_EQ(s.cached_hash, 0u);
        EXPECT_EQ(s.flags, 0u);
    }
}

TEST(StringStorage, AssignmentReusesTheBlockAndEmptySourceClears) {
    string target("a longer text");
    const char* block = target.text();
    // The first text got 13 + 8 = 21 bytes, so "short" fits and the block is kept.
    target = string("short");
    EXPECT_EQ(target.text(), block);
    EXPECT_STREQ(target.text(), "short");

    target = target;
    EXPECT_STREQ(target.text(), "short");

    // An empty source gives the block up instead of keeping it for reuse.
    target = string();
    EXPECT_EQ(target.capacity(), 0u);
    EXPECT_EQ(target.text(), nullptr);
}

TEST(StringStorage, AppendTrustsCachedLengths) {
    string target("abcdef");
    // The claimed lengths are shorter than the texts on purpose. The append writes at index 3 and
    // takes one byte of "xyz", giving "abcx", which shows that neither text is measured again. The
    // result drops its length claim.
    give_host_cache(target, 0, cached_length(3));
    string other("xyz");
    give_host_cache(other, 0, cached_length(1));
    target += other;
    EXPECT_STREQ(target.text(), "abcx");
    EXPECT_EQ(target.flags, 0u);
}

// --- allocation failure ----------------------------------------------------

struct AssertCall {
    // Counts the calls since SetUp; the other fields describe the latest call.
    int count = 0;
    std::string file, function, condition;
    int line = 0;
    bool detail = false;
};
// Global because the sink is a plain function pointer and has nowhere to carry state.
AssertCall g_assert;

void record_assert(const char* file, int line, const char* function, const char* condition,
                   const char* detail) {
    ++g_assert.count;
    g_assert.file = file;
    g_assert.line = line;
    g_assert.function = function;
    g_assert.condition = condition;
    g_assert.detail = detail != nullptr;
}

bool fail_every_allocation(std::size_t) { return true; }

// Records asserts and lets a test switch allocation failure on halfway. Strings a test needs
// intact must be built before fail_allocations(), since later allocations fail until TearDown.
class StringAllocationFailure : public ::testing::Test {
protected:
    void SetUp() override {
        g_assert = {};
        previous_sink_ = qx::testing::set_assert_sink(record_assert);
    }
    void TearDown() override {
        // Runs even when a test stops at a fatal check, so the failing hook does not reach the
        // next test.
        qx::testing::set_allocation_failure_hook(nullptr);
        qx::testing::set_assert_sink(previous_sink_);
    }
    static void fail_allocations() {
        qx::testing::set_allocation_failure_hook(fail_every_allocation);
    }
    // Valid just after the first failure of a test, because it expects a count of exactly one.
    // Later failures are checked through the count alone.
    static void expect_one_allocation_assert() {
        EXPECT_EQ(g_assert.count, 1);
        EXPECT_EQ(g_assert.file, "engine\\cstl/array");
        EXPECT_EQ(g_assert.line, 181);
        EXPECT_EQ(g_assert.function,
                  "qx::array<char,struct qx::DefaultHeapAllocator>::internal_alloc");
        EXPECT_EQ(g_assert.condition, "p != nullptr");
        EXPECT_FALSE(g_assert.detail);
    }

private:
    qx::testing::assert_sink previous_sink_ = nullptr;
};

TEST_F(StringAllocationFailure, AssignThatMustGrowReportsAndLeavesTheEmptyString) {
    string s("ab");  // capacity 10
    fail_allocations();
    // 24 bytes plus the terminator do not fit in 10. The old "ab" is not kept when the allocation
    // fails: the string ends up empty.
    s.assign("a text that does not fit");
    expect_one_allocation_assert();
    expect_empty_form(s);

    // Construction takes the same failure path and adds a second report.
    string fresh("abc");
    expect_empty_form(fresh);
    EXPECT_EQ(g_assert.count, 2);
}

TEST_F(StringAllocationFailure, AssignThatFitsNeedsNoAllocation) {
    string s("a longer text");
    fail_allocations();
    // Six bytes fit in the 21 already held, so the failing hook is not reached.
    s.assign("short");
    EXPECT_EQ(g_assert.count, 0);
    EXPECT_STREQ(s.text(), "short");
}

TEST_F(StringAllocationFailure, AppendThatMustGrowReportsAndLeavesTheEmptyString) {
    string s("abc");
    const string other("a text that does not fit in eleven bytes");
    string self("0123456789");
    fail_allocations();
    // 3 + 40 bytes exceed the capacity of 11. The target loses its text, while the source must
    // stay whole.
    s += other;
    expect_one_allocation_assert();
    expect_empty_form(s);
    EXPECT_STREQ(other.text(), "a text that does not fit in eleven bytes");

    // Here the source is also the target, so the failed growth empties both at once.
    self += self;
    EXPECT_EQ(g_assert.count, 2);
    expect_empty_form(self);
}

// Assignment and an append into an empty string carry the source's cache; a
// failed copy must not leave that cache (a length claim) on the empty string.
TEST_F(StringAllocationFailure, CopyingAHostStringReportsAndLeavesTheEmptyForm) {
    string host("abc");
    give_host_cache(host, 7, string::hash_valid_flag | cached_length(3));
    string appended;
    string assigned;
    fail_allocations();
    // An empty target takes the path that copies text and cache together, so the failure has to
    // undo the cache as well.
    appended += host;
    expect_one_allocation_assert();
    expect_empty_form(appended);
    // With the flag left behind, length() would answer 3 for a string without a block.
    EXPECT_EQ(appended.length(), 0u);

    assigned = host;
    EXPECT_EQ(g_assert.count, 2);
    expect_empty_form(assigned);
}

}  // namespace
