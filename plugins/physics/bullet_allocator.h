#pragma once
// Bullet's own allocations (bodies, shapes, constraints, the world, the
// solver, its internal arrays and pools) go to the engine heap through the
// hooks that every physics system installs when it is built.
//
// Bullet is a shared library here, so the hooks are process-wide: when this
// module is unloaded they are set back to Bullet's defaults, so that Bullet
// never calls into unmapped code.
#include <cstddef>

#include "foundation/types.h"

namespace qx::bullet {

// The hook pair handed to btAlignedAllocSetCustom: engine-heap allocation and
// release (DefaultHeapAllocator). Bullet's aligned allocations go to the
// engine heap through an aligned pair over these, which answers null when the
// heap has no memory.
void* AllocateMemory(std::size_t size);
void FreeMemory(void* memory);

// Installs the hooks (again); every physics system's construction does.
void InstallBulletAllocator();

// Blocks handed to Bullet through the hooks and not yet given back. Tests
// read it to see every Bullet object freed.
i64 BulletBlocksInUse();

}  // namespace qx::bullet
