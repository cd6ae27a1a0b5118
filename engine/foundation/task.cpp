#include "foundation/task.h"

#include <new>

#include "foundation/task_block_pool.h"
#include "foundation/task_profile.h"

namespace qx {

task::task(const char* name) : profile_id(profile_section_id(name)) {}

void* task::operator new(std::size_t size) {
    if (void* memory = g_task_block_pool.allocate(size)) return memory;
    throw std::bad_alloc();
}

void task::operator delete(void* memory, std::size_t) { g_task_block_pool.release(memory); }

}  // namespace qx
