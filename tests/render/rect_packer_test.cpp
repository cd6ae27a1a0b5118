#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <vector>

#include "cstl/support/allocation_failure.h"
#include "render/rect_packer.h"

namespace qx {
// For readable expectations on placements.
inline bool operator==(const RectPacker<int>::Rect& a, const RectPacker<int>::Rect& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}
inline void PrintTo(const RectPacker<int>::Rect& r, std::ostream* os) {
    *os << "{" << r.x1 << ", " << r.y1 << ", " << r.x2 << ", " << r.y2 << "}";
}
}  // namespace qx

namespace {

using qx::i32;
using qx::u32;
using Packer = qx::RectPacker<int>;
using Rect = Packer::Rect;
using Size = Packer::Size;
constexpr u32 none = Packer::no_node;

// The nodes as plain values, to compare whole trees.
struct Node {
    i32 coordinate;
    u32 vertical, used, first, second;
    bool operator==(const Node&) const = default;
};

std::vector<Node> NodesOf(const Packer& packer) {
    std::vector<Node> nodes;
    for (const Packer::Split& s : packer.splits)
        nodes.push_back({s.coordinate, s.vertical, s.used, s.first, s.second});
    return nodes;
}

const Node used_leaf{0, 0, 1, none, none};

Packer PackerOf(i32 width, i32 height) {
    Packer packer;
    packer.Reset(width, height);
    return packer;
}

// Marks the cells of placed rectangles and tells whether any was taken already.
class Occupancy {
public:
    Occupancy(i32 width, i32 height) : width_(width), cells_(size_t(width) * height, false) {}
    bool TakeWithoutOverlap(const Rect& r) {
        bool clear = true;
        for (i32 y = r.y1; y <= r.y2; ++y) {
            for (i32 x = r.x1; x <= r.x2; ++x) {
                std::vector<bool>::reference cell = cells_[size_t(y) * width_ + x];
                clear = clear && !cell;
                cell = true;
            }
        }
        return clear;
    }

private:
    i32 width_;
    std::vector<bool> cells_;
};

// Runs work on a new thread with a stack of the given size, as the drawing
// worker of a host may have.
void RunOnStackOf(size_t stack_bytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// ----- placement -----------------------------------------------------------------

TEST(RectPackerPlacement, ConstructedEmptyWithRoomFor32NodesOverAOneCellArea) {
    Packer packer;
    EXPECT_EQ(packer.root, (Rect{0, 0, 0, 0}));
    EXPECT_EQ(packer.splits.size(), 0u);
    EXPECT_EQ(packer.splits.capacity(), 32u);

    Rect out;
    ASSERT_TRUE(packer.Insert({0, 0}, &out));
    EXPECT_EQ(out, (Rect{0, 0, 0, 0}));
    EXPECT_FALSE(packer.Insert({0, 0}, &out));
}

TEST(RectPackerPlacement, RowsFillLeftToRightThenANewRowStartsBelow) {
    struct Step {
        Size size;
        Rect placed;
        u32 nodes_after;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"four 4x4 fill the first row, a fifth opens the second",
         {{{3, 3}, {0, 0, 3, 3}, 3},
          {{3, 3}, {4, 0, 7, 3}, 5},
          {{3, 3}, {8, 0, 11, 3}, 7},
          {{3, 3}, {12, 0, 15, 3}, 9},
          {{3, 3}, {0, 4, 3, 7}, 12}}},
        {"a taller rectangle goes below the row; a lower one fills the row first",
         {{{3, 3}, {0, 0, 3, 3}, 3},
          {{3, 5}, {0, 4, 3, 9}, 6},
          {{11, 3}, {4, 0, 15, 3}, 8},
          {{0, 0}, {4, 4, 4, 4}, 11}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Packer packer = PackerOf(16, 16);
        for (const Step& step : c.steps) {
            Rect out;
            ASSERT_TRUE(packer.Insert(step.size, &out));
            EXPECT_EQ(out, step.placed);
            EXPECT_EQ(packer.splits.size(), step.nodes_after);
        }
    }
}

TEST(RectPackerPlacement, NodesAreAppendedAsRowCutColumnCutLeafAndLinkedFirstPartFirst) {
    Packer packer = PackerOf(16, 16);
    Rect out;
    ASSERT_TRUE(packer.Insert({3, 3}, &out));   // row cut 0, column cut 1, leaf 2
    ASSERT_TRUE(packer.Insert({11, 3}, &out));  // full height of the row's rest: 3, leaf 4
    ASSERT_TRUE(packer.Insert({3, 5}, &out));   // below the row: 5, 6, leaf 7
    const std::vector<Node> expected = {
        {3, 0, 0, 1, 5}, {3, 1, 0, 2, 3},    used_leaf,          {15, 1, 0, 4, none},
        used_leaf,       {9, 0, 0, 6, none}, {3, 1, 0, 7, none}, used_leaf,
    };
    EXPECT_EQ(NodesOf(packer), expected);
}

TEST(RectPackerPlacement, FullHeightRequestsTakeTwoNodesAndOthersThree) {
    struct Case {
        i32 width, height;
        Size size;
        Rect placed;
        std::vector<Node> nodes;
    } cases[] = {
        {16, 16, {15, 15}, {0, 0, 15, 15}, {{15, 1, 0, 1, none}, used_leaf}},
        {16, 4, {3, 3}, {0, 0, 3, 3}, {{3, 1, 0, 1, none}, used_leaf}},
        {16, 5, {3, 3}, {0, 0, 3, 3}, {{3, 0, 0, 1, none}, {3, 1, 0, 2, none}, used_leaf}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        Packer packer = PackerOf(c.width, c.height);
        Rect out;
        ASSERT_TRUE(packer.Insert(c.size, &out));
        EXPECT_EQ(out, c.placed);
        EXPECT_EQ(NodesOf(packer), c.nodes);
    }
}

TEST(RectPackerPlacement, WhatDoesNotFitFailsAndChangesNothing) {
    struct Case {
        const char* name;
        std::vector<Size> before;
        Size refused;
    } cases[] = {
        {"one column too wide for an empty packer", {}, {16, 0}},
        {"one row too high for an empty packer", {}, {0, 16}},
        {"a single cell after the whole area was taken", {{15, 15}}, {0, 0}},
        {"too high for every free part", {{3, 3}, {3, 11}}, {3, 12}},
        // Extents below -1 would cut outside the area or across a placed rectangle.
        {"a width below nothing in an empty packer", {}, {-2, 3}},
        {"a height below nothing in an empty packer", {}, {3, -2}},
        {"a negative extent beside a placed rectangle", {{3, 3}}, {-2, 3}},
        {"the most negative extent", {{3, 3}}, {INT32_MIN, INT32_MIN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Packer packer = PackerOf(16, 16);
        Rect out;
        for (Size size : c.before) ASSERT_TRUE(packer.Insert(size, &out));
        const std::vector<Node> nodes = NodesOf(packer);
        Rect untouched{-7, -7, -7, -7};
        EXPECT_FALSE(packer.Insert(c.refused, &untouched));
        EXPECT_EQ(NodesOf(packer), nodes);
        EXPECT_EQ(untouched, (Rect{-7, -7, -7, -7}));
    }
}

// A refused negative extent leaves the next placement where it would have been,
// inside the area and beside what is placed; an empty extent (-1) still places.
TEST(RectPackerPlacement, ANegativeExtentDoesNotMoveLaterPlacements) {
    Packer packer = PackerOf(16, 16);
    Rect out;
    EXPECT_FALSE(packer.Insert({-5, -5}, &out));
    ASSERT_TRUE(packer.Insert({3, 3}, &out));
    EXPECT_EQ(out, (Rect{0, 0, 3, 3}));
    EXPECT_FALSE(packer.Insert({-2, 3}, &out));
    ASSERT_TRUE(packer.Insert({0, 3}, &out));
    EXPECT_EQ(out, (Rect{4, 0, 4, 3}));
    ASSERT_TRUE(packer.Insert({-1, -1}, &out));
    EXPECT_EQ(out, (Rect{5, 0, 4, -1}));
}

// A staircase of single columns, each one cell lower than the last, nests one
// row cut inside the previous row 100 times, and leaves a free one-cell row
// below each of them, the outer ones wider. A row one cell wider than the free
// rest right of the stairs goes below the innermost row that takes it; one as
// wide as the area but one fits only below the outermost, so the search backs
// out of every nested row first.
TEST(RectPackerPlacement, ASearchBacksOutOfManyNestedRowsToTheOutermostFreePart) {
    const i32 width = 400, height = 120, steps = 100;
    Packer packer = PackerOf(width, height);
    Rect out;
    for (i32 i = 0; i < steps; ++i) {
        ASSERT_TRUE(packer.Insert({0, height - 1 - i}, &out));
        ASSERT_EQ(out, (Rect{i, 0, i, height - 1 - i}));
    }
    ASSERT_TRUE(packer.Insert({width - steps, 0}, &out));
    EXPECT_EQ(out, (Rect{steps - 1, height - steps + 1, width - 1, height - steps + 1}));

    const u32 nodes = packer.splits.size();
    ASSERT_TRUE(packer.Insert({width - 2, 0}, &out));
    EXPECT_EQ(out, (Rect{1, height - 1, width - 1, height - 1}));
    EXPECT_EQ(packer.splits.size(), nodes + 2);

    // Too wide for every free part: the whole tree is searched and left as it was.
    const std::vector<Node> before = NodesOf(packer);
    EXPECT_FALSE(packer.Insert({width - 1, 0}, &out));
    EXPECT_EQ(NodesOf(packer), before);
}

// ----- properties over random requests ---------------------------------------------

TEST(RectPackerProperties, RandomRequestsStayInsideTheAreaNeverOverlapAndFailWithoutChange) {
    struct Area {
        i32 width, height, largest_side;
    } areas[] = {{16, 16, 6}, {64, 32, 12}, {100, 37, 20}, {256, 256, 40}, {1, 300, 3}};
    for (bool tallest_first : {true, false}) {
        for (const Area& area : areas) {
            for (u32 seed = 1; seed <= 4; ++seed) {
                SCOPED_TRACE(testing::Message() << area.width << "x" << area.height << " seed "
                                                << seed << (tallest_first ? " tallest first" : ""));
                std::mt19937 random(seed);
                std::uniform_int_distribution<i32> side(1, area.largest_side);
                std::vector<Size> sizes(400);
                for (Size& s : sizes) s = {side(random) - 1, side(random) - 1};
                if (tallest_first) {
                    std::stable_sort(sizes.begin(), sizes.end(),
                                     [](Size a, Size b) { return a.y > b.y; });
                }

                Packer packer = PackerOf(area.width, area.height);
                Occupancy cells(area.width, area.height);
                u32 placed = 0;
                for (Size size : sizes) {
                    const std::vector<Node> before = NodesOf(packer);
                    Rect out;
                    if (!packer.Insert(size, &out)) {
                        ASSERT_EQ(NodesOf(packer), before);
                        continue;
                    }
                    ++placed;
                    ASSERT_EQ(out.x2 - out.x1, size.x);
                    ASSERT_EQ(out.y2 - out.y1, size.y);
                    ASSERT_TRUE(out.x1 >= 0 && out.y1 >= 0 && out.x2 < area.width &&
                                out.y2 < area.height);
                    ASSERT_TRUE(cells.TakeWithoutOverlap(out));
                    const u32 grown = packer.splits.size() - u32(before.size());
                    ASSERT_TRUE(grown == 2 || grown == 3) << grown;
                }
                EXPECT_GT(placed, 0u);
            }
        }
    }
}

// ----- copy and reset ----------------------------------------------------------------

TEST(RectPackerLifecycle, ACopyOwnsItsNodesAndPlacesAsTheOriginalWould) {
    Packer original = PackerOf(16, 16);
    Rect out;
    ASSERT_TRUE(original.Insert({3, 3}, &out));
    ASSERT_TRUE(original.Insert({3, 5}, &out));

    Packer copy(original);
    EXPECT_EQ(copy.root, original.root);
    EXPECT_EQ(NodesOf(copy), NodesOf(original));
    EXPECT_NE(copy.splits.data(), original.splits.data());

    Rect from_copy, from_original;
    ASSERT_TRUE(copy.Insert({11, 3}, &from_copy));
    EXPECT_EQ(original.splits.size(), 6u);  // the original did not see it
    ASSERT_TRUE(original.Insert({11, 3}, &from_original));
    EXPECT_EQ(from_copy, from_original);
    EXPECT_EQ(NodesOf(copy), NodesOf(original));

    Packer assigned = PackerOf(4, 4);
    assigned = copy;
    EXPECT_EQ(assigned.root, copy.root);
    EXPECT_EQ(NodesOf(assigned), NodesOf(copy));
    EXPECT_NE(assigned.splits.data(), copy.splits.data());
}

TEST(RectPackerLifecycle, ResetForgetsEveryRectangleAndReleasesTheNodeStorage) {
    Packer packer = PackerOf(16, 16);
    Rect out;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(packer.Insert({3, 3}, &out));

    packer.Reset(8, 4);
    EXPECT_EQ(packer.root, (Rect{0, 0, 7, 3}));
    EXPECT_EQ(packer.splits.size(), 0u);
    EXPECT_EQ(packer.splits.capacity(), 0u);
    EXPECT_EQ(packer.splits.data(), nullptr);

    EXPECT_FALSE(packer.Insert({8, 0}, &out));
    ASSERT_TRUE(packer.Insert({7, 3}, &out));
    EXPECT_EQ(out, (Rect{0, 0, 7, 3}));
}

// ----- allocation failure -------------------------------------------------------------

// Node storage that cannot grow refuses the placement before any node is
// appended, so no link points past the nodes; the capacities reached are those
// of appending the nodes one at a time (2, 4, 8).
TEST(RectPackerAllocation, APlacementWhoseNodesCannotBeStoredFailsAndChangesNothing) {
    Packer packer = PackerOf(16, 16);  // no node storage
    Rect out;
    {
        qx::test::assertion_capture asserted;
        qx::test::failing_heap no_memory;
        EXPECT_FALSE(packer.Insert({3, 3}, &out));
        EXPECT_EQ(packer.splits.size(), 0u);
        EXPECT_EQ(asserted.assertions().size(), 1u);
    }
    ASSERT_TRUE(packer.Insert({3, 3}, &out));  // row cut, column cut, leaf
    EXPECT_EQ(packer.splits.capacity(), 4u);

    const std::vector<Node> nodes = NodesOf(packer);
    {
        qx::test::assertion_capture asserted;
        qx::test::failing_heap no_memory;
        // Two more nodes beside the first need a block of 8, and so do the
        // three below it, where the search goes on: both are reported.
        EXPECT_FALSE(packer.Insert({3, 3}, &out));
        EXPECT_EQ(NodesOf(packer), nodes);
        EXPECT_EQ(asserted.assertions().size(), 2u);
    }
    ASSERT_TRUE(packer.Insert({3, 3}, &out));
    EXPECT_EQ(out, (Rect{4, 0, 7, 3}));
    EXPECT_EQ(packer.splits.capacity(), 8u);
}

// ----- node limit --------------------------------------------------------------------

// Single cells fill rows left to right; the first cell of a row that is not
// the area's full height takes three nodes, every other cell two. The areas
// have room for more cells than the node limit allows, so only the limit stops
// them. In one long row every cell deepens the tree by one node: the deepest
// search there is, run on a small thread stack.
TEST(RectPackerNodeLimit, PlacementsStopAtTheLastAddressableNodeAndThenChangeNothing) {
    struct Case {
        i32 width, height;
        u32 cells, nodes;
        Rect last;
    } cases[] = {
        // 2 per cell; one more would make 32768.
        {20000, 1, 16383, 32766, {16382, 0, 16382, 0}},
        // Rows of 127 cells take 255 nodes: 128 rows and 63 cells are exactly 32767.
        {127, 200, 128 * 127 + 63, 32767, {62, 128, 62, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        RunOnStackOf(256 * 1024, [&] {
            Packer packer = PackerOf(c.width, c.height);
            Occupancy cells(c.width, c.height);
            u32 placed = 0;
            Rect out;
            while (packer.Insert({0, 0}, &out)) {
                ++placed;
                ASSERT_TRUE(cells.TakeWithoutOverlap(out)) << placed;
            }
            EXPECT_EQ(placed, c.cells);
            EXPECT_EQ(out, c.last);
            EXPECT_EQ(packer.splits.size(), c.nodes);

            const std::vector<Node> full = NodesOf(packer);
            EXPECT_FALSE(packer.Insert({0, 0}, &out));
            EXPECT_FALSE(packer.Insert({5, 0}, &out));
            EXPECT_EQ(NodesOf(packer), full);
        });
    }
}

}  // namespace
