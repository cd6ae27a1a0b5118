#include "core/scene_system.h"

#include <new>

#include "core/component.h"
#include "foundation/platform/atomic.h"
#include "foundation/task_block_pool.h"
#include "foundation/task_kinds.h"
#include "foundation/task_system.h"

namespace qx::core {

namespace {

using commit_queue_task = task_member_call0<void, call_queue_mt, &call_queue_mt::execute_lock>;

// The task lives in a pool block (or on the heap when it does not fit one);
// its last release hands the memory back through task::operator delete.
// Placement keeps allocation failure an answer instead of an exception.
commit_queue_task* MakeCommitQueueTask(const string& name, call_queue_mt* queue) {
    void* memory = g_task_block_pool.allocate(sizeof(commit_queue_task));
    if (!memory) return nullptr;
    return ::new (memory) commit_queue_task(name.text() ? name.text() : "", queue);
}

}  // namespace

SceneSystem::SceneSystem() {
    update_tasks = new (std::nothrow) task_set();
    commit_tasks = new (std::nothrow) task_set();
}

SceneSystem::~SceneSystem() {
    commit_tasks = nullptr;
    update_tasks = nullptr;
    // Calls still queued are dropped unrun; the queue's own destructor then
    // finds both buffers empty and destroys the lock.
    commit_queue.clear_buffer(1, true);
    commit_queue.clear_buffer(0, true);
}

void SceneSystem::Update(time_value) {}

bool SceneSystem::IsUpdateDone(bool wait) { return IsTaskSetDone(update_tasks.get(), wait); }

void SceneSystem::Commit() { PostCommitQueue(); }

bool SceneSystem::IsCommitDone(bool wait) { return IsTaskSetDone(commit_tasks.get(), wait); }

void SceneSystem::AddComponent(Component* component) { Component::SetSystem(component, this); }

void SceneSystem::RemoveComponent(Component* component) {
    Component::SetSystem(component, nullptr);
}

void SceneSystem::HostHook(void*) {}

void SceneSystem::DrawImGui() {}

void SceneSystem::DrawDebugVisuals(render::RenderSystem*) {}

string SceneSystem::CommitQueueTaskName() const { return GetName() + string(commit_task_suffix); }

void SceneSystem::PostCommitQueue() {
    task_system* scheduler = g_task_system;
    if (!scheduler) {
        commit_queue.execute_lock();
        return;
    }
    commit_queue_task* run_queue = MakeCommitQueueTask(CommitQueueTaskName(), &commit_queue);
    if (!run_queue) return;
    // One reference for the scheduler, parent set counted before the post; a
    // set that could not be counted leaves the task to be dropped unrun.
    scheduler->bind_and_post(run_queue, commit_tasks.get(), task::any_worker, 0);
}

bool IsTaskSetDone(task_set* set, bool wait) {
    if (!set) return true;
    if (wait && g_task_system) {
        g_task_system->wait(set);
        return true;
    }
    return atomic_load(&set->pending) == 0;
}

}  // namespace qx::core
