#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// qx::core::SceneSystem: the base of every system the host runs over a scene
// (the physics system, the host's transform systems). Once per frame the host
// calls Update and Commit, each of which may start work on the host's task
// scheduler, and waits for or polls that work through IsUpdateDone and
// IsCommitDone. Calls pushed onto `commit_queue` run when the system commits.
#include "core/layout_checks.h"
#include "foundation/call_queue.h"
#include "foundation/shared_object.h"
#include "foundation/string.h"
#include "foundation/task.h"
#include "foundation/time_value.h"
#include "foundation/type_registry.h"
#include "foundation/types.h"

namespace qx::render {
class RenderSystem;
}

namespace qx::core {

class Component;

class SceneSystem : public shared_object {
public:
    // The suffix of the commit-queue task's name, after the system's name.
    static constexpr const char commit_task_suffix[] = "::commit_queue.execute_lock()";

    // Makes the two task sets (update first); no type, debug visuals off.
    SceneSystem();
    // Releases the commit set, then the update set; drops every call still
    // queued without running it (second buffer first).
    ~SceneSystem() override;

    SceneSystem(const SceneSystem&) = delete;
    SceneSystem& operator=(const SceneSystem&) = delete;

    virtual const string& GetName() const = 0;
    virtual void Update(time_value step);
    // Wait true: waits for the update work (running scheduler tasks meanwhile)
    // and returns true. Wait false: whether no update work is pending.
    virtual bool IsUpdateDone(bool wait);
    // Posts the commit queue's run as a task (PostCommitQueue).
    virtual void Commit();
    virtual bool IsCommitDone(bool wait);
    // The base binds and unbinds unconditionally; derived systems decide
    // which components they take.
    virtual void AddComponent(Component* component);
    virtual void RemoveComponent(Component* component);
    // The host's; ignored.
    virtual void HostHook(void* argument);
    virtual void DrawImGui();
    virtual void DrawDebugVisuals(render::RenderSystem* render_system);

    // Posts a task, counted in commit_tasks, that runs every call queued on
    // commit_queue (any worker, priority 0) and returns without waiting.
    // Without a scheduler service the queue runs at once on this thread.
    void PostCommitQueue();
    // GetName() followed by commit_task_suffix: the label of that task.
    string CommitQueueTaskName() const;

    // Shared layout, in this order.
    call_queue_mt commit_queue;
    Type* type = nullptr;  // set by a derived constructor; the registry owns it
    shared_ptr<task_set> update_tasks;
    shared_ptr<task_set> commit_tasks;
    bool debug_visuals = false;  // edited by the debug panel, read by the host
};

QX_LAYOUT_CHECKS_BEGIN
static_assert(offsetof(SceneSystem, commit_queue) == 24, "directly after the shared-object header");
static_assert(offsetof(SceneSystem, type) == 24 + sizeof(call_queue_mt));
static_assert(offsetof(SceneSystem, commit_tasks) == offsetof(SceneSystem, update_tasks) + 8);
QX_LAYOUT_CHECKS_END

// Waits for (wait true, then true) or polls the set on this module's
// scheduler. A set that could not be made, or a module without a scheduler
// service, has nothing pending.
bool IsTaskSetDone(task_set* set, bool wait);

}  // namespace qx::core
