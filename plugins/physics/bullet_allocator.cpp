#include "plugins/physics/bullet_allocator.h"

#include <LinearMath/btAlignedAllocator.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "cstl/heap_allocator"

namespace qx::bullet {

namespace {

std::atomic<i64> g_blocks_in_use{0};

// Unloading destroys this object: Bullet goes back to its default hooks
// (null selects them) before this module's code is unmapped.
struct BulletAllocatorReset {
    ~BulletAllocatorReset() {
        btAlignedAllocSetCustomAligned(nullptr, nullptr);
        btAlignedAllocSetCustom(nullptr, nullptr);
    }
};
BulletAllocatorReset g_reset_at_unload;

// Bullet's own aligned wrapper over the plain hooks writes into the block
// before it looks at it, so a plain hook that answers null crashes it. The
// aligned hook answers null instead, which NewBulletObject checks. The block
// is an engine-heap block with room to align; the address of that block sits
// just in front of the aligned one.
void* AllocateAligned(std::size_t size, int alignment) {
    const std::size_t align = alignment > 0 ? static_cast<std::size_t>(alignment) : sizeof(void*);
    void* block = AllocateMemory(size + sizeof(void*) + align - 1);
    if (!block) return nullptr;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block) + sizeof(void*);
    void* aligned = reinterpret_cast<void*>((start + align - 1) / align * align);
    std::memcpy(static_cast<char*>(aligned) - sizeof(void*), &block, sizeof block);
    return aligned;
}

void FreeAligned(void* aligned) {
    if (!aligned) return;
    void* block;
    std::memcpy(&block, static_cast<char*>(aligned) - sizeof(void*), sizeof block);
    FreeMemory(block);
}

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

void InstallBulletAllocator() {
    btAlignedAllocSetCustom(&AllocateMemory, &FreeMemory);
    btAlignedAllocSetCustomAligned(&AllocateAligned, &FreeAligned);
}

i64 BulletBlocksInUse() { return g_blocks_in_use.load(std::memory_order_relaxed); }

}  // namespace qx::bullet
