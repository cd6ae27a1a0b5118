#pragma once
// A guillotine packer of integer-cell rectangles into one fixed area.
// Coordinates are inclusive; a W x H request is given by its extent
// (W - 1, H - 1). Nodes of the split tree are only appended until Reset.
#include "cstl/vector"
#include "foundation/types.h"

namespace qx {

template <typename T>
class RectPacker;

template <>
class RectPacker<int> {
public:
    struct Rect {
        i32 x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    };
    struct Size {
        i32 x = 0, y = 0;  // extent: width - 1, height - 1
    };

    static constexpr u16 no_node = 32767;  // also the node limit

    struct Split {
        i32 coordinate = 0;  // last column (vertical) or row of the first part
        u32 vertical : 1;
        u32 used : 1;
        u32 first : 15;
        u32 second : 15;
    };

    RectPacker();
    RectPacker(const RectPacker& other);
    RectPacker& operator=(const RectPacker& other);

    // The area becomes {0, 0, w - 1, h - 1}; every node is dropped with its storage.
    void Reset(i32 width, i32 height);
    // Places a rectangle of the given extent; false (nothing changed) when it
    // fits no free part, an extent is below -1, or its nodes would take the
    // packer past no_node nodes.
    bool Insert(Size size, Rect* out);

    Rect root;
    vector<Split> splits;

private:
    // Depth-first search below node, whose area is given: the first free part
    // (first part before second) that takes the rectangle is cut for it.
    bool Insert(u16 node, const Size& size, const Rect& area, Rect* out);
    // Cuts an empty area for one rectangle in its upper left corner; returns the
    // new subtree's top node, or no_node (nothing appended) when the rectangle
    // does not fit or its nodes would pass the node limit.
    u16 Place(const Size& size, const Rect& area, Rect* out);
    // Whether count more nodes fit the storage, growing it when they do not.
    bool RoomForNodes(u32 count);
    u16 AddSplit(i32 coordinate, bool vertical);
    u16 AddUsedLeaf();
};

static_assert(sizeof(RectPacker<int>::Split) == 8);

}  // namespace qx
