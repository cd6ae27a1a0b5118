/*
 * Builds one pool block whose free list is threaded through the items by index.
 */
#include "foundation/block_pool.h"

#include "cstl/heap_allocator"

namespace qx::detail {

u8* make_pool_block(u32 item_size, u32 items) {
    const std::size_t bytes = std::size_t{items} * item_size + sizeof(u32);
    auto* block = static_cast<u8*>(DefaultHeapAllocator::allocate(bytes));
    if (!block) return nullptr;
    // The last item's index is `items` itself, one past the end: with 4,096 items, item 4,095
    // holds 4,096.
    for (u32 i = 0; i < items; ++i) {
        // Indices go up to 4,096, which a u16 holds.
        const u16 next = static_cast<u16>(i + 1);
        std::memcpy(block + std::size_t{i} * item_size, &next, sizeof next);
    }
    const u32 head = 0;
    std::memcpy(block + std::size_t{items} * item_size, &head, sizeof head);
    return block;
}

}  // namespace qx::detail
