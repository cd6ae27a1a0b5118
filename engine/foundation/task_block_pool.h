#pragma once
// Fixed-size memory blocks for tasks. Tasks are made and destroyed every frame;
// taking them from a free list of equal blocks under one short lock avoids the
// heap. A request larger than a block, or one made while every block is out,
// goes to the heap instead, and release() sends each pointer back to where it
// came from.
#include "foundation/platform/critical_section.h"
#include "foundation/types.h"

namespace qx {

class task_block_pool {
public:
    static constexpr u64 default_block_size = 64;
    static constexpr u32 default_block_count = 2048;

    // An empty pool: every request goes to the heap until init() succeeds.
    // Constant-initialised, so a module global is usable before constructors run.
    constexpr task_block_pool() = default;
    // Builds count blocks of block_size bytes (see init).
    task_block_pool(u64 block_size, u32 count);
    // Frees the block array under the lock, then destroys the lock.
    ~task_block_pool();

    task_block_pool(const task_block_pool&) = delete;
    task_block_pool& operator=(const task_block_pool&) = delete;

    // Replaces the block array with count blocks of block_size bytes (count is at
    // least 1, block_size at least 8), linked in address order. On allocation
    // failure the pool stays empty and false is returned. Blocks still handed
    // out from an old array must have been released before.
    bool init(u64 block_size, u32 count);
    // A free block when size fits one and one is free (the one released last),
    // otherwise size bytes from the heap; null only when the heap fails.
    void* allocate(u64 size);
    // A pointer into the block array goes back onto the free list; any other
    // pointer is freed to the heap.
    void release(void* pointer);

    // Layout, in this order.
    critical_section lock;
    u64 block_size = 0;
    void* free_head = nullptr;  // a free block's first 8 bytes hold the next free block
    u8* begin = nullptr;        // owned: the block array
    u8* end = nullptr;          // one past its last block

private:
    bool owns(const void* pointer) const;
    // Frees the block array and empties the four fields. Lock held.
    void drop_blocks();
};

// This module's pool of task memory: 2,048 blocks of 64 bytes, built during
// static initialisation. Every module has its own (the symbol is hidden), so a
// task is always freed into the pool of the module whose code made it. A
// plug-in module defines it in its statics file, at its place in the module's
// order; a program that defines none (the host, tests, benchmarks) gets the one
// of foundation/program_task_block_pool.cpp.
extern task_block_pool g_task_block_pool;

}  // namespace qx
