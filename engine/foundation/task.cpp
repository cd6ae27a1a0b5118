#include "foundation/task.h"

#include "foundation/call_queue.h"
#include "foundation/task_block_pool.h"
#include "foundation/task_kinds.h"
#include "foundation/task_profile.h"

namespace qx {

// A scene system's default commit task runs its commit queue every frame.
static_assert(sizeof(task_member_call0<void, call_queue_mt, &call_queue_mt::execute_lock>) <=
                  task_block_pool::default_block_size,
              "the commit-queue task must fit one pool block");

task::task(const char* name) : profile_id(profile_section_id(name)) {}

void* task::operator new(std::size_t size) noexcept { return g_task_block_pool.allocate(size); }

void task::operator delete(void* memory, std::size_t) { g_task_block_pool.release(memory); }

}  // namespace qx
