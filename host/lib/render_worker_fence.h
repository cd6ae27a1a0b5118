#pragma once
// Work the host runs on the render worker of a renderer, and the wait for
// what a plug-in queued there. Calls pinned to one worker run in the order
// they were posted, so a call posted now runs after every earlier one: when
// it has run, so has the last debug-drawing call that a physics system
// queued, and the system may be released.
#include <functional>

#include "foundation/task_system.h"
#include "foundation/types.h"

namespace qx::host {

// Runs work on the worker (at once when the scheduler has no workers or this
// thread is that worker) and returns once it has run. Nothing runs, and the
// call returns at once, while the scheduler takes no work.
void RunOnRenderWorker(task_system& tasks, u8 worker, std::function<void()> work);

// Returns once every call pinned to the worker before this one has run.
void WaitForRenderWorker(task_system& tasks, u8 worker);

}  // namespace qx::host
