#pragma once
// The kinds of task: a member function called on an object, with or without
// one stored argument, and a stored call run as a task. The member function is part of the type rather than a
// field: a pointer to member function takes 16 bytes, and the per-frame tasks
// must fit one 64-byte block of the task block pool.
//
//   new task_member_call0<void, PhysicSystem, &PhysicSystem::RunCommit>("PhysicSystem::Commit", system)
//   new task_member_call1<void, PhysicSystem, float, float, &PhysicSystem::RunUpdate>("...", system, step)
#include <type_traits>

#include "foundation/stored_call.h"
#include "foundation/task.h"
#include "foundation/task_block_pool.h"

namespace qx {

template <typename R, typename T, auto Method>
class task_member_call0;

// Calls (object->*Method)(). The object is held by a plain pointer: whoever
// posts the task keeps the object alive until the task has run.
template <typename T, auto Method>
class task_member_call0<void, T, Method> final : public task {
    static_assert(std::is_invocable_v<decltype(Method), T*>,
                  "Method must be callable on T without argument");

public:
    task_member_call0(const char* name, T* object) : task(name), object(object) {}

    void run() override { (object->*Method)(); }

    T* object;
};

template <typename R, typename T, typename A, typename S, auto Method>
class task_member_call1;

// Calls (object->*Method)(argument) with the argument stored as S and passed
// as A: a reference parameter binds to the stored value, any other is a copy.
template <typename T, typename A, typename S, auto Method>
class task_member_call1<void, T, A, S, Method> final : public task {
    static_assert(std::is_invocable_v<decltype(Method), T*, A>,
                  "Method must be callable on T with an A");

public:
    task_member_call1(const char* name, T* object, S argument)
        : task(name), object(object), argument(static_cast<S&&>(argument)) {}

    void run() override { (object->*Method)(argument); }

    T* object;
    S argument;
};

// Runs a stored call (task_system::post_call makes these). The task owns the
// call: it deletes it when the task is destroyed, whatever the call's reference
// count, so the call has run or been dropped by then.
class stored_call_task final : public task {
public:
    explicit stored_call_task(stored_call* call) : task("Unnamed"), call(call) {}
    ~stored_call_task() override { delete call; }

    stored_call_task(const stored_call_task&) = delete;
    stored_call_task& operator=(const stored_call_task&) = delete;

    void run() override { call->call(); }

    stored_call* call;
};

namespace detail {
struct task_size_probe {
    void run();
    void step(float seconds);
};
}  // namespace detail

static_assert(
    sizeof(task_member_call0<void, detail::task_size_probe, &detail::task_size_probe::run>) <=
        task_block_pool::default_block_size,
    "a member-call task must fit one pool block");
static_assert(sizeof(task_member_call1<void, detail::task_size_probe, float, float,
                                       &detail::task_size_probe::step>) <=
                  task_block_pool::default_block_size,
              "a member-call task with a float argument must fit one pool block");
static_assert(sizeof(stored_call_task) <= task_block_pool::default_block_size,
              "a stored-call task must fit one pool block");

}  // namespace qx
