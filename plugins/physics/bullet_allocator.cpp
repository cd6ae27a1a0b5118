#include "plugins/physics/bullet_allocator.h"

#include <LinearMath/btAlignedAllocator.h>

#include <atomic>

#include "cstl/heap_allocator"

namespace qx::bullet {

namespace {

std::atomic<i64> g_blocks_in_use{0};

// Unloading destroys this object: Bullet goes back to its default hooks
// (null selects them) before this module's code is unmapped.
struct BulletAllocatorReset {
    ~BulletAllocatorReset() { btAlignedAllocSetCustom(nullptr, nullptr); }
};
BulletAllocatorReset g_reset_at_unload;

}  // namespace

void* AllocateMemory(std::size_t size) {
    void* memory = DefaultHeapAllocator::allocate(size);
    if (memory) g_blocks_in_use.fetch_add(1, std::memory_order_relaxed);
    return memory;
}

void FreeMemory(void* memory) {
    if (!memory) return;
    g_blocks_in_use.fetch_sub(1, std::memory_order_relaxed);
    DefaultHeapAllocator::free(memory);
}

void InstallBulletAllocator() { btAlignedAllocSetCustom(&AllocateMemory, &FreeMemory); }

i64 BulletBlocksInUse() { return g_blocks_in_use.load(std::memory_order_relaxed); }

}  // namespace qx::bullet
