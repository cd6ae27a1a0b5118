// The task block pool of a program that does not define its own (the host,
// tests, benchmarks). This file holds nothing else, so the linker takes it from
// the foundation library only where g_task_block_pool is still undefined: a
// plug-in module's statics file defines the pool at its place, and this one is
// left out.
#include "foundation/module_static_order.h"
#include "foundation/task_block_pool.h"

namespace qx {

// Built before the program's statics that carry no place, torn down after them.
task_block_pool g_task_block_pool QX_MODULE_STATIC(0){task_block_pool::default_block_size,
                                                      task_block_pool::default_block_count};

}  // namespace qx
