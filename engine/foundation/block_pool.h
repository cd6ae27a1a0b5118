#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// A fixed-size object pool of the engine library: blocks of 4,096 items of
// ItemSize bytes, each block followed by a u32 free-list head. A free item
// begins with the u16 index of the next free item. Modules build these as
// statics; no plug-in code allocates from them.
#include <cstring>

#include "cstl/indexed_vector"
#include "foundation/platform/critical_section.h"
#include "foundation/types.h"

namespace qx {

namespace detail {
// A block of `items` items of item_size bytes and its free-list head (0);
// item i begins with i + 1. Null when the heap has no room.
u8* make_pool_block(u32 item_size, u32 items);
}  // namespace detail

template <u32 ItemSize>
class block_pool {
public:
    static_assert(ItemSize >= sizeof(u16), "a free item holds the index of the next one");
    static constexpr u32 items_per_block = 4096;
    static constexpr u32 item_size = ItemSize;

    // Allocates the first block, threads its items and makes it current.
    block_pool();
    // Frees every block (marking their slots dead), the list and the lock.
    ~block_pool();
    block_pool(const block_pool&) = delete;
    block_pool& operator=(const block_pool&) = delete;

    // The u32 behind a block's last item.
    static u32 free_head(const u8* block) {
        u32 head;
        std::memcpy(&head, block + items_per_block * ItemSize, sizeof head);
        return head;
    }
    // The index that free item i of a block begins with.
    static u16 next_free(const u8* block, u32 i) {
        u16 next;
        std::memcpy(&next, block + i * ItemSize, sizeof next);
        return next;
    }

    // Layout, in this order.
    critical_section lock;
    indexed_vector<u8*, heap_block_ownership_policy<u8*>> blocks{8};
    u8* current = nullptr;
};

template <u32 ItemSize>
block_pool<ItemSize>::block_pool() {
    lock.init();
    current = detail::make_pool_block(ItemSize, items_per_block);
    if (current) blocks.push_back(current);
}

template <u32 ItemSize>
block_pool<ItemSize>::~block_pool() {
    blocks.clear(true);
    current = nullptr;
    lock.destroy();
}

}  // namespace qx
