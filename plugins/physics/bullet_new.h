#pragma once
// Bullet objects made in Bullet's aligned allocation, as `new T(...)` makes
// them, except that a block Bullet could not allocate gives null instead of a
// constructor running on a null block: Bullet's class operator new may return
// null but is not declared non-throwing, so a plain new-expression does not
// check it. (Bullet's own aligned wrapper over a plain allocation function
// zero-fills the block before returning and so never hands back null; an
// aligned allocator installed with btAlignedAllocSetCustomAligned can.)
// Objects made here are deleted with plain `delete`.
#include <LinearMath/btAlignedAllocator.h>

#include <utility>

namespace qx::bullet {

template <typename T, typename... Args>
T* NewBulletObject(Args&&... args) {
    void* block = btAlignedAlloc(sizeof(T), 16);
    if (!block) return nullptr;
    return new (block) T(std::forward<Args>(args)...);
}

}  // namespace qx::bullet
