#pragma once
// The order in which a module builds its statics at load; unloading destroys
// them in reverse. Across translation units C++ leaves that order open, so
// every module static is defined with QX_MODULE_STATIC(place): GCC builds
// objects of a lower priority first, before any object without one, whichever
// file defines them, and registers each one's exit-time destruction as it is
// built. Statics that share a place are built in the order they are defined.
//
// Most of these statics live in the module's own statics file
// (engine/modules/<module>_statics.cpp); library statics with a place (the
// task block pool) carry the same attribute where they are defined.

#define QX_MODULE_STATIC(place) __attribute__((init_priority(1000 + (place))))

namespace qx {

// The physics plug-in.
namespace kinetra_static {
enum : int {
    shape_cache = 1,       // defined with the physics system
    item_pools_128 = 2,    // two pools, places 2 and 3
    scene_signals = 4,     // three signals, places 4 to 6
    item_pool_136 = 7,
    named_objects = 8,
    engine_lock = 9,
    axis_turns = 10,
    vertex_layouts = 11,   // three layouts, a spare layout, the flag byte: places 11 to 13
    shared_pointers = 14,  // four pointers, places 14 to 17
    named_records = 18,
    engine_locks = 19,     // two locks, places 19 and 20
    runtime_mutex = 21,
    runtime_map = 22,
    window_signals = 23,   // two signals, places 23 and 24
    window_signal = 25,
    task_block_pool = 26,
    empty_text = 27,
    exit_object = 28,
    callstack_lock = 29,
};
}  // namespace kinetra_static

// The audio plug-in.
namespace chimewell_static {
enum : int {
    empty_text = 1,
    callstack_lock = 2,
    exit_object = 3,
};
}  // namespace chimewell_static

}  // namespace qx
