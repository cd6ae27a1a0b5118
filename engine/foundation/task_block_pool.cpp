/*
 * Serves requests from one array of equal blocks, keeping the free list inside the free blocks
 * themselves, and falls back to the heap when that list cannot help. Release tells the two origins
 * apart by address alone, so blocks carry no header. The lock guards the list and the array
 * bounds; heap calls for single requests run outside it.
 */
#include "foundation/task_block_pool.h"

#include <cstdint>
#include <cstring>

#include "cstl/heap_allocator"
#include "foundation/platform/scoped_lock.h"

namespace qx {

namespace {

void* next_of(void* block) {
    void* next;
    std::memcpy(&next, block, sizeof next);
    return next;
}

void set_next(void* block, void* next) { std::memcpy(block, &next, sizeof next); }

}  // namespace

task_block_pool::task_block_pool(u64 block_size, u32 count) {
    lock.init();
    init(block_size, count);
}

task_block_pool::~task_block_pool() {
    {
        const scoped_lock hold(lock);
        drop_blocks();
    }
    lock.destroy();
}

void task_block_pool::drop_blocks() {
    DefaultHeapAllocator::free(begin);
    block_size = 0;
    free_head = nullptr;
    begin = nullptr;
    end = nullptr;
}

bool task_block_pool::init(u64 new_block_size, u32 count) {
    // The lock is held throughout; the inner entry covers emptying the old array.
    const scoped_lock hold(lock);
    {
        // This second entry by the same thread needs a re-entrant lock.
        const scoped_lock emptying(lock);
        drop_blocks();
    }

    const u64 bytes = new_block_size * count;
    u8* blocks = static_cast<u8*>(DefaultHeapAllocator::allocate(bytes));
    if (!blocks) return false;
    // Three 64-byte blocks link offset 0 to 64 and 64 to 128; the last then gets null.
    for (u32 i = 0; i + 1 < count; ++i) {
        set_next(blocks + i * new_block_size, blocks + (i + 1) * new_block_size);
    }
    set_next(blocks + (count - 1) * new_block_size, nullptr);

    begin = blocks;
    end = blocks + bytes;
    block_size = new_block_size;
    free_head = blocks;
    return true;
}

void* task_block_pool::allocate(u64 size) {
    void* block = nullptr;
    {
        const scoped_lock hold(lock);
        if (size <= block_size && free_head) {
            block = free_head;
            free_head = next_of(block);
        }
    }
    return block ? block : DefaultHeapAllocator::allocate(size);
}

void task_block_pool::release(void* pointer) {
    bool pooled;
    {
        const scoped_lock hold(lock);
        pooled = owns(pointer);
        if (pooled) {
            // The link overwrites the start of the block, so its former contents must be finished
            // with.
            set_next(pointer, free_head);
            free_head = pointer;
        }
    }
    if (!pooled) DefaultHeapAllocator::free(pointer);
}

bool task_block_pool::owns(const void* pointer) const {
    // Integers order addresses from unrelated allocations; with both bounds null, an empty pool
    // owns nothing.
    const auto address = reinterpret_cast<std::uintptr_t>(pointer);
    return address >= reinterpret_cast<std::uintptr_t>(begin) &&
           address < reinterpret_cast<std::uintptr_t>(end);
}

}  // namespace qx
