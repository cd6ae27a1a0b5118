/*
 * Checks that the sort orders entries by unsigned key, keeps equal keys in input order and leaves
 * its result in the first array, whose address it returns. Each test copies its input into a pair
 * of equally long arrays, sorts with the second as working space and compares the outcome as key
 * and value pairs. Values record where an entry came from, which is how stability becomes visible.
 */
#include <gtest/gtest.h>

#include "cstl/array_sort"
#include "cstl/support/allocation_failure.h"

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace {

using qx::u32;
using sort = qx::ArraySort<unsigned int, unsigned int>;
using entry = sort::entry;
using pair = std::pair<u32, u32>;

struct sort_arrays {
    explicit sort_arrays(const std::vector<entry>& input, u32 extra = 0)
        : entries(static_cast<u32>(input.size()) + extra),
          scratch(static_cast<u32>(input.size()) + extra) {
        for (u32 i = 0; i < input.size(); ++i) entries[i] = input[i];
    }
    // As {key, value} pairs, which the test framework compares and prints.
    std::vector<pair> sorted(u32 count) const {
        std::vector<pair> out;
        for (u32 i = 0; i < count; ++i) out.push_back({entries[i].key, entries[i].value});
        return out;
    }
    qx::array<entry> entries;
    qx::array<entry> scratch;
};

TEST(ArraySort, SortsByKeyStablyAndReturnsEntries) {
    sort_arrays a({{3, 10}, {1, 20}, {3, 30}, {0, 40}});
    // The two entries with key 3 must come out as 10 before 30, the order they went in.
    EXPECT_EQ(sort::sort(4, &a.entries, &a.scratch), &a.entries);
    EXPECT_EQ(a.sorted(4), (std::vector<pair>{{0, 40}, {1, 20}, {3, 10}, {3, 30}}));
}

// The keys differ in different byte positions, so a byte that is skipped or taken in the wrong
// order misplaces one of them. Compared as signed numbers, 0x80000000 and 0xFFFFFFFF would land
// before 0.
TEST(ArraySort, OrdersKeysAsUnsignedAcrossAllFourBytes) {
    sort_arrays a({{0x80000000u, 1},
                   {0xFFFFFFFFu, 2},
                   {0x00010000u, 3},
                   {0x7FFFFFFFu, 4},
                   {0x00000100u, 5},
                   {0, 6},
                   {0x01000000u, 7}});
    sort::sort(7, &a.entries, &a.scratch);
    EXPECT_EQ(a.sorted(7), (std::vector<pair>{{0, 6},
                                              {0x00000100u, 5},
                                              {0x00010000u, 3},
                                              {0x01000000u, 7},
                                              {0x7FFFFFFFu, 4},
                                              {0x80000000u, 1},
                                              {0xFFFFFFFFu, 2}}));
}

TEST(ArraySort, AgreesWithAStableSortOnRandomKeys) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(7);
    // Few distinct keys spread over all bytes, so equal keys are common.
    const u32 keys[] = {0, 5, 0x100, 0x10005, 0xAB000000u, 0xFFFFFFFFu, 0x80000001u};
    std::vector<entry> input;
    // The exclusive or flips the third byte in about half of the entries, turning 5 into
    // 0x00FF0005. That leaves at most 14 different keys among 2000 entries, and the value i marks
    // each one's input position.
    for (u32 i = 0; i < 2000; ++i)
        input.push_back({keys[random() % 7] ^ (random() % 2 ? 0x00FF0000u : 0), i});
    sort_arrays a(input);
    sort::sort(2000, &a.entries, &a.scratch);
    std::vector<pair> expected;
    for (const entry& e : input) expected.push_back({e.key, e.value});
    std::stable_sort(expected.begin(), expected.end(),
                     [](const pair& l, const pair& r) { return l.first < r.first; });
    EXPECT_EQ(a.sorted(2000), expected);
}

TEST(ArraySort, SortsOnlyTheFirstCountEntries) {
    sort_arrays a({{9, 0}, {2, 1}, {1, 2}, {0, 3}});
    // Only 9 and 2 change places; the smaller keys 1 and 0 behind them stay where they are.
    sort::sort(2, &a.entries, &a.scratch);
    EXPECT_EQ(a.sorted(4), (std::vector<pair>{{2, 1}, {9, 0}, {1, 2}, {0, 3}}));

    sort_arrays none({{5, 1}, {4, 2}});
    EXPECT_EQ(sort::sort(0, &none.entries, &none.scratch), &none.entries);
    EXPECT_EQ(none.sorted(2), (std::vector<pair>{{5, 1}, {4, 2}}));
}

#ifndef NDEBUG
TEST(ArraySort, MisusedArraysRaiseAnAssertionAndAreLeftAlone) {
    // Collects the reports, so the test can go on after each misuse and count one for each.
    qx::test::assertion_capture capture;
    sort_arrays a({{2, 0}, {1, 1}});
    EXPECT_EQ(sort::sort(2, &a.entries, &a.entries), &a.entries);  // scratch is entries
    EXPECT_EQ(sort::sort(3, &a.entries, &a.scratch), &a.entries);  // longer than the blocks
    EXPECT_EQ(capture.assertions().size(), 2u);
    EXPECT_EQ(a.sorted(2), (std::vector<pair>{{2, 0}, {1, 1}}));
}
#endif

}  // namespace
