// The physics plug-in's module statics, in their order of construction (see
// foundation/module_static_order.h for why each carries its place).
#include "plugins/physics/module/kinetra_statics.h"

#include <numbers>

#include "foundation/callstack_lock_teardown.h"
#include "foundation/task_block_pool.h"
#include "plugins/physics/module/kinetra_static_order.h"

namespace qx::kinetra_statics {
namespace {

Matrix4 TurnZXY(f32 x, f32 y, f32 z) {
    return Matrix4(Matrix3::FromEuler(x, y, z, RotationOrder::ZXY));
}

// The single-precision values nearest to pi/2, pi and 3pi/2.
constexpr f32 quarter_turn = static_cast<f32>(std::numbers::pi / 2);
constexpr f32 half_turn = static_cast<f32>(std::numbers::pi);
constexpr f32 three_quarter_turn = static_cast<f32>(std::numbers::pi * 1.5);

}  // namespace

// 1: the shape cache pointer (built null, destroyed with the cache) is defined
// with the physics system at this place.
block_pool<128> item_pool_128_a QX_MODULE_STATIC(kinetra_static::item_pools_128);
block_pool<128> item_pool_128_b QX_MODULE_STATIC(kinetra_static::item_pools_128 + 1);
Signal1<core::Scene*> scene_signals[3] QX_MODULE_STATIC(kinetra_static::scene_signals);
block_pool<136> item_pool_136 QX_MODULE_STATIC(kinetra_static::item_pool_136);
named_object_table named_objects QX_MODULE_STATIC(kinetra_static::named_objects);
engine_lock first_engine_lock QX_MODULE_STATIC(kinetra_static::engine_lock);
Matrix4 axis_turns[6] QX_MODULE_STATIC(kinetra_static::axis_turns) = {
    TurnZXY(0, 0, 0),
    TurnZXY(0, quarter_turn, 0),
    TurnZXY(0, half_turn, 0),
    TurnZXY(0, three_quarter_turn, 0),
    TurnZXY(quarter_turn, 0, 0),
    TurnZXY(three_quarter_turn, 0, 0),
};
render::StaticLayouts vertex_layouts QX_MODULE_STATIC(kinetra_static::vertex_layouts);
render::VertexLayout spare_layout QX_MODULE_STATIC(kinetra_static::vertex_layouts + 1);
u8 render_flags;  // zero before any static is built
static const render::RenderFlagsReset render_flags_reset
    QX_MODULE_STATIC(kinetra_static::vertex_layouts + 2){render_flags};
shared_ptr<shared_object> shared_pointers[4] QX_MODULE_STATIC(kinetra_static::shared_pointers);
std::list<named_record> named_records QX_MODULE_STATIC(kinetra_static::named_records);
engine_lock engine_locks[2] QX_MODULE_STATIC(kinetra_static::engine_locks);
std::mutex runtime_mutex QX_MODULE_STATIC(kinetra_static::runtime_mutex);
std::map<u64, void*> runtime_map QX_MODULE_STATIC(kinetra_static::runtime_map);
Signal1<Window*> window_signal_a QX_MODULE_STATIC(kinetra_static::window_signals);
Signal2<Window*, bool> window_toggle_signal QX_MODULE_STATIC(kinetra_static::window_signals + 1);
Signal1<Window*> window_signal_b QX_MODULE_STATIC(kinetra_static::window_signal);

}  // namespace qx::kinetra_statics

namespace qx {

// The task code of this module allocates from here (foundation/task_block_pool.h).
task_block_pool g_task_block_pool QX_MODULE_STATIC(kinetra_static::task_block_pool){
    task_block_pool::default_block_size, task_block_pool::default_block_count};

}  // namespace qx

namespace qx::kinetra_statics {

string empty_text QX_MODULE_STATIC(kinetra_static::empty_text);
std::unique_ptr<shared_object> exit_object QX_MODULE_STATIC(kinetra_static::exit_object);
static callstack_lock_teardown callstack_lock_at_unload
    QX_MODULE_STATIC(kinetra_static::callstack_lock);

}  // namespace qx::kinetra_statics
