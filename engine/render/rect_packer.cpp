#include "render/rect_packer.h"

#include "cstl/heap_allocator"

namespace qx {

namespace {

using Packer = RectPacker<int>;

// The parts of a node's area: the first is left of (vertical) or above
// (horizontal) the cut, whose coordinate is the first part's last column or row.
Packer::Rect FirstPart(const Packer::Rect& area, const Packer::Split& split) {
    Packer::Rect part = area;
    (split.vertical ? part.x2 : part.y2) = split.coordinate;
    return part;
}

Packer::Rect SecondPart(const Packer::Rect& area, const Packer::Split& split) {
    Packer::Rect part = area;
    (split.vertical ? part.x1 : part.y1) = split.coordinate + 1;
    return part;
}

// The nodes of the depth-first search whose second part is still to be
// searched, innermost last. A node gets an entry only when the search enters a
// first part that is itself cut, which only a row cut's first part is (a
// column cut's first part is always a placed rectangle), and that part is
// lower than the node's area; so the list holds at most one entry per row of
// the area, however deep the tree. It lives in a small inline buffer and moves
// to the heap when it outgrows it, never on the machine stack of the (possibly
// small) drawing thread.
class PendingParts {
public:
    PendingParts() = default;
    PendingParts(const PendingParts&) = delete;
    PendingParts& operator=(const PendingParts&) = delete;
    ~PendingParts() {
        if (entries_ != inline_entries_) DefaultHeapAllocator::free(entries_);
    }

    // False when the heap has no room for another entry.
    bool Push(u16 node, const Packer::Rect& area) {
        if (count_ == capacity_ && !Grow()) return false;
        entries_[count_++] = Entry{area, node};
        return true;
    }
    // False when none is left.
    bool Pop(u16* node, Packer::Rect* area) {
        if (count_ == 0) return false;
        const Entry& entry = entries_[--count_];
        *node = entry.node;
        *area = entry.area;
        return true;
    }

private:
    struct Entry {
        Packer::Rect area;  // the node's whole area
        u16 node;
    };
    static constexpr u32 inline_capacity = 64;

    bool Grow() {
        const u32 grown = capacity_ * 2;
        auto* moved = static_cast<Entry*>(DefaultHeapAllocator::allocate(grown * sizeof(Entry)));
        if (!moved) return false;
        for (u32 i = 0; i < count_; ++i) moved[i] = entries_[i];
        if (entries_ != inline_entries_) DefaultHeapAllocator::free(entries_);
        entries_ = moved;
        capacity_ = grown;
        return true;
    }

    Entry inline_entries_[inline_capacity];
    Entry* entries_ = inline_entries_;
    u32 capacity_ = inline_capacity;
    u32 count_ = 0;
};

}  // namespace

RectPacker<int>::RectPacker() { splits.reserve(32); }

RectPacker<int>::RectPacker(const RectPacker& other) : root(other.root), splits(other.splits) {}

RectPacker<int>& RectPacker<int>::operator=(const RectPacker& other) {
    root = other.root;
    splits = other.splits;
    return *this;
}

void RectPacker<int>::Reset(i32 width, i32 height) {
    root = Rect{0, 0, width - 1, height - 1};
    splits.clear(true);
}

bool RectPacker<int>::Insert(Size size, Rect* out) {
    if (splits.empty()) return Place(size, root, out) != no_node;
    return Insert(0, size, root, out);
}

bool RectPacker<int>::Insert(u16 node, const Size& size, const Rect& area, Rect* out) {
    // Only a successful Place appends nodes (and may move their storage), and
    // the search ends with it, so this pointer holds for the whole search.
    const Split* nodes = splits.data();
    if (nodes[node].used) return false;
    PendingParts pending;
    Rect at = area;
    bool first_searched = false;
    for (;;) {
        const Split split = nodes[node];
        if (!first_searched && split.first == no_node) {
            const u16 placed = Place(size, FirstPart(at, split), out);
            if (placed != no_node) {
                splits[node].first = placed;
                return true;
            }
        } else if (!first_searched && !nodes[split.first].used) {
            if (!pending.Push(node, at)) return false;
            node = static_cast<u16>(split.first);
            at = FirstPart(at, split);
            continue;
        }
        if (split.second == no_node) {
            const u16 placed = Place(size, SecondPart(at, split), out);
            if (placed != no_node) {
                splits[node].second = placed;
                return true;
            }
        } else if (!nodes[split.second].used) {
            // Nothing is left to search at this node afterwards: it keeps no entry.
            node = static_cast<u16>(split.second);
            at = SecondPart(at, split);
            first_searched = false;
            continue;
        }
        // Nothing below this node takes the rectangle: on with the second part
        // of the nearest node that still has one.
        if (!pending.Pop(&node, &at)) return false;
        first_searched = true;
    }
}

u16 RectPacker<int>::Place(const Size& size, const Rect& area, Rect* out) {
    // In 64 bits: the differences and sums of arbitrary extents do not overflow.
    const i64 sx = size.x, sy = size.y;
    // An extent below -1 would reach left of or above the area (or into a
    // placed rectangle there); -1, an empty box, is harmless.
    if (sx < -1 || sy < -1) return no_node;
    if (sx > i64{area.x2} - area.x1 || sy > i64{area.y2} - area.y1) return no_node;
    const bool full_height = area.y1 + sy >= area.y2;
    const u32 needed = full_height ? 2 : 3;
    // Links are 15 bits and 32767 means none: node indices stay below it.
    if (splits.size() + needed > no_node) return no_node;
    if (!RoomForNodes(needed)) return no_node;

    const i32 right = static_cast<i32>(area.x1 + sx);
    const i32 bottom = static_cast<i32>(area.y1 + sy);
    u16 top;
    if (full_height) {
        top = AddSplit(right, true);
        const u16 leaf = AddUsedLeaf();
        splits[top].first = leaf;
    } else {
        top = AddSplit(bottom, false);
        const u16 cut = AddSplit(right, true);
        splits[top].first = cut;
        const u16 leaf = AddUsedLeaf();
        splits[cut].first = leaf;
    }
    *out = Rect{area.x1, area.y1, right, bottom};
    return top;
}

bool RectPacker<int>::RoomForNodes(u32 count) {
    // Grown along the growth rule, to the capacity that appending the nodes one
    // by one would reach, but before any is appended: a node that could not be
    // appended would leave the links of the others pointing past the end.
    u32 capacity = splits.capacity();
    while (capacity - splits.size() < count) {
        const u32 grown = vector_growth(capacity);
        if (grown == capacity) return false;
        capacity = grown;
    }
    if (capacity != splits.capacity()) splits.reserve(capacity);  // reports a failure
    return splits.capacity() == capacity;
}

u16 RectPacker<int>::AddSplit(i32 coordinate, bool vertical) {
    Split split;
    split.coordinate = coordinate;
    split.vertical = vertical ? 1 : 0;
    split.used = 0;
    split.first = no_node;
    split.second = no_node;
    const u16 index = static_cast<u16>(splits.size());
    splits.push_back(split);
    return index;
}

u16 RectPacker<int>::AddUsedLeaf() {
    const u16 index = AddSplit(0, false);
    splits[index].used = 1;
    return index;
}

}  // namespace qx
