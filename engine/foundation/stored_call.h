#pragma once
// Stored calls: an object, one of its member functions and at most one argument
// bound into a shared object that another thread, or a later moment, runs.
// Each call carries a future that is marked done once the call has run.
//
// Who owns a call depends on where it goes:
// - a call_queue_mt buffer or a host call_queue handle holds a reference; the
//   creator keeps none, so the call dies when the queue lets it go;
// - a call posted as a task (task_system::post_call) is owned by its task,
//   which deletes it when done whatever its reference count. A call given to
//   post_call must therefore not be shared with anyone else.
//
// A call has no future when there was no memory for one (get_future then
// points at a null pointer); it runs all the same, with nothing to mark.
#include "foundation/future.h"
#include "foundation/shared_object.h"

namespace qx {

class stored_call : public shared_object {
public:
    // Invokes the bound member function, then marks the future done.
    virtual void call() = 0;
    // The address of the call's future field; the caller reads the pointer
    // through it (and takes its own reference if it keeps the future).
    virtual shared_ptr<future_state<void>>* get_future() = 0;
};

template <typename R>
class stored_call_rval;

template <>
class stored_call_rval<void> : public stored_call {
public:
    // The future exists before the object, method and argument are filled in.
    stored_call_rval() { make_future(future); }

    shared_ptr<future_state<void>>* get_future() override { return &future; }

    // Marks the future done once the call has run.
    void complete() {
        if (future) future->mark_done();
    }

    shared_ptr<future_state<void>> future;  // holds one reference, or null
};

// For a call that will never run because something it needed could not be
// allocated: marks its future done, so that nobody waits on it for ever.
inline void mark_dropped(stored_call& call) {
    if (future_state<void>* future = call.get_future()->get()) future->mark_done();
}

template <typename R, typename T>
class member_call0;

// Calls (object->*method)(). The object is held by a plain pointer: whoever
// makes the call keeps the object alive until the call has run.
template <typename T>
class member_call0<void, T> : public stored_call_rval<void> {
public:
    using method_type = void (T::*)();

    member_call0(T* object, method_type method) : object(object), method(method) {}

    void call() override {
        (object->*method)();
        complete();
    }

    T* object;
    method_type method;
};

template <typename R, typename T, typename A, typename S>
class member_call1;

// Calls (object->*method)(argument) with the argument stored as S and passed as
// A: a reference parameter binds to the stored value, any other gets a copy.
template <typename T, typename A, typename S>
class member_call1<void, T, A, S> : public stored_call_rval<void> {
public:
    using method_type = void (T::*)(A);

    member_call1(T* object, method_type method, S argument)
        : object(object), method(method), argument(static_cast<S&&>(argument)) {}

    void call() override {
        (object->*method)(argument);
        complete();
    }

    T* object;
    method_type method;
    S argument;
};

}  // namespace qx
