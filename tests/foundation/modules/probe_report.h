#pragma once
// What the probe module tells the isolation test about its own globals. The
// probe asks its service getter for "ProbeReport" first and fills the object
// it gets.
#include "foundation/block_pool.h"
#include "foundation/math/matrix.h"
#include "foundation/platform/critical_section.h"
#include "foundation/task_block_pool.h"
#include "render/static_layouts.h"

struct probe_report {
    // Log, Filesystem, TypeRegistry, Task: as PluginLoad found them, then as
    // it left them.
    const void* services_at_load[4];
    const void* services_after_load[4];
    const qx::task_block_pool* task_block_pool;
    const qx::critical_section* callstack_lock;
    const qx::block_pool<128>* item_pools_128[2];
    const qx::block_pool<136>* item_pool_136;
    const qx::Matrix4* axis_turns;  // six
    const qx::render::StaticLayouts* vertex_layouts;
    const qx::render::VertexLayout* spare_layout;
    const qx::u8* render_flags;
};
