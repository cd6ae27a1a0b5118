#pragma once
// Fixed by the host's engine library: which statics a module builds, their types and their order.
//
// The places of the physics plug-in's module statics (see
// foundation/module_static_order.h): the order in which the module builds
// them at load, as the engine library does.
#include "foundation/module_static_order.h"

namespace qx::kinetra_static {

enum : int {
    shape_cache = 1,     // defined with the physics system
    item_pools_128 = 2,  // two pools, places 2 and 3
    scene_signals = 4,   // three signals, places 4 to 6
    item_pool_136 = 7,
    named_objects = 8,
    engine_lock = 9,
    axis_turns = 10,
    vertex_layouts = 11,   // three layouts, a spare layout, the flag byte: places 11 to 13
    shared_pointers = 14,  // four pointers, places 14 to 17
    named_records = 18,
    engine_locks = 19,  // two locks, places 19 and 20
    runtime_mutex = 21,
    runtime_map = 22,
    window_signals = 23,  // two signals, places 23 and 24
    window_signal = 25,
    task_block_pool = 26,
    empty_text = 27,
    exit_object = 28,
    callstack_lock = 29,
};

}  // namespace qx::kinetra_static
