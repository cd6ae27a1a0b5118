#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// Reference counting shared across the module boundary. Objects handed between
// the host and a plug-in carry their count inside ({vtable, u32 count,
// weak_control*}); the last release destroys the object through its own
// virtual operation, so the module that made it also frees it.
#include <atomic>
#include <cstddef>

#include "cstl/dead_slot"
#include "foundation/types.h"

namespace qx {

// Made only by the host for its weak references, with the same heap as ours:
// the plug-in frees it with DefaultHeapAllocator::free when the last holder
// (the object or a weak reference) lets it go.
//
// Host obligation: the count drops to 0 before alive is cleared, so a weak
// reference may only be upgraded by raising a non-zero count (compare-exchange)
// after reading alive == 1; never raise a count of 0.
struct weak_control {
    std::atomic<u32> count;  // holders: the object and each weak reference
    std::atomic<u32> alive;  // 1 while the object lives, 0 once it has died
};

class shared_object {
public:
    // Held while the object is destroyed after its last release. An add/release
    // pair inside the destructor then wraps through 0 and never destroys twice.
    static constexpr u32 dying_mark = 0xFFFFFFFFu;

    shared_object() = default;
    // A copy is a new object: no references and no weak control of its own.
    shared_object(const shared_object&) {}
    shared_object& operator=(const shared_object&) { return *this; }

    virtual ~shared_object() = default;
    // The one way the last release frees an object; derived classes that keep
    // their memory elsewhere (task blocks) do so through operator delete.
    virtual void destroy() { delete this; }

    void add_ref() { reference_count.fetch_add(1); }
    // Drops one reference; the last one destroys the object on this thread.
    void release();

    // Shared layout: the host reads and writes these in place.
    std::atomic<u32> reference_count{0};
    std::atomic<weak_control*> weak{nullptr};
};

// Holds one reference to a shared object (or null).
template <typename T>
class shared_ptr {
public:
    shared_ptr() = default;
    shared_ptr(T* object) { *this = object; }
    shared_ptr(const shared_ptr& other) : shared_ptr(other.pointer) {}
    shared_ptr(shared_ptr&& other) noexcept : pointer(other.pointer) { other.pointer = nullptr; }
    ~shared_ptr() {
        if (pointer) pointer->release();
    }

    // Takes a reference to object, then drops the held one (adding first keeps
    // object alive when only the held object referenced it). The same pointer
    // changes nothing. Returns object.
    T* operator=(T* object);
    shared_ptr& operator=(const shared_ptr& other) {
        *this = other.pointer;
        return *this;
    }
    shared_ptr& operator=(shared_ptr&& other) noexcept;

    T* get() const { return pointer; }
    T* operator->() const { return pointer; }
    T& operator*() const { return *pointer; }
    explicit operator bool() const { return pointer != nullptr; }

private:
    T* pointer = nullptr;
};

// ---------------------------------------------------------------------------

static_assert(sizeof(std::atomic<u32>) == 4 && std::atomic<u32>::is_always_lock_free);
static_assert(sizeof(std::atomic<weak_control*>) == 8 &&
              std::atomic<weak_control*>::is_always_lock_free);
static_assert(sizeof(weak_control) == 8, "host layout: {u32 count, u32 alive}");
static_assert(sizeof(shared_object) == 24, "host layout: {vtable, u32 count, weak_control*}");

template <typename T>
T* shared_ptr<T>::operator=(T* object) {
    if (object == pointer) return object;
    if (object) object->add_ref();
    T* previous = pointer;
    pointer = object;
    if (previous) previous->release();
    return object;
}

template <typename T>
shared_ptr<T>& shared_ptr<T>::operator=(shared_ptr&& other) noexcept {
    if (this != &other) {
        T* previous = pointer;
        pointer = other.pointer;
        other.pointer = nullptr;
        if (previous) previous->release();
    }
    return *this;
}

static_assert(sizeof(shared_ptr<shared_object>) == 8, "one pointer, as the host holds it");

}  // namespace qx
