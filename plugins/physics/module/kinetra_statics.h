#pragma once
// Fixed by the host's engine library: which statics a module builds, their types and their order.
//
// The statics of the physics plug-in's module, built at load in the order of
// kinetra_static_order.h and destroyed in reverse at unload. Apart from the
// task block pool (defined here at its place) and the call-stack lock (defined
// with the call-stack code), no code of the plug-ins uses them: they are the
// engine library's globals that the module carries.
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include "foundation/block_pool.h"
#include "foundation/math/matrix.h"
#include "foundation/named_object_table.h"
#include "foundation/shared_object.h"
#include "foundation/signal.h"
#include "foundation/string.h"
#include "render/static_layouts.h"

namespace qx {
class Window;
namespace core {
class Scene;
}
}  // namespace qx

namespace qx::kinetra_statics {

// An engine lock that is initialised at load and deleted at unload.
struct engine_lock {
    engine_lock() { lock.init(); }
    ~engine_lock() { lock.destroy(); }
    engine_lock(const engine_lock&) = delete;
    engine_lock& operator=(const engine_lock&) = delete;
    critical_section lock;
};

struct named_record {
    string name;
};

// 1: the shape cache pointer, defined with the physics system
// (plugins/physics/physic_system_statics.cpp).
extern block_pool<128> item_pool_128_a;         // 2
extern block_pool<128> item_pool_128_b;         // 3
extern Signal1<core::Scene*> scene_signals[3];  // 4 to 6
extern block_pool<136> item_pool_136;           // 7
extern named_object_table named_objects;        // 8
extern engine_lock first_engine_lock;           // 9
// 10: the rotations about Y by 0, pi/2, pi and 3pi/2, then about X by pi/2
// and 3pi/2, each in order ZXY with zero translation.
extern Matrix4 axis_turns[6];
extern render::StaticLayouts vertex_layouts;  // 11
extern render::VertexLayout spare_layout;     // 12: empty
// 13: the flag byte beside the render data, its six low bits cleared at load.
extern u8 render_flags;
extern shared_ptr<shared_object> shared_pointers[4];  // 14 to 17
extern std::list<named_record> named_records;         // 18
extern engine_lock engine_locks[2];                   // 19, 20
extern std::mutex runtime_mutex;                      // 21
extern std::map<u64, void*> runtime_map;              // 22
extern Signal1<Window*> window_signal_a;              // 23
extern Signal2<Window*, bool> window_toggle_signal;   // 24
extern Signal1<Window*> window_signal_b;              // 25
// 26: g_task_block_pool (declared in foundation/task_block_pool.h).
extern string empty_text;                           // 27
extern std::unique_ptr<shared_object> exit_object;  // 28: never set
// 29: g_callstack_lock (foundation/callstack.h), whose deletion at unload is
// registered here.

}  // namespace qx::kinetra_statics
