#pragma once
// qx::owning_ptr: the sole owner of one object, deleted through its destructor
// (virtual for the classes it holds, so a derived object goes whole). Unlike
// std::unique_ptr it takes a new object by plain assignment (`world = new
// ...`), deleting the one held before; release() hands the object over
// without deleting it. Not copyable.
namespace qx {

template <typename T>
class owning_ptr {
public:
    owning_ptr() = default;
    ~owning_ptr() { delete pointer; }
    owning_ptr(const owning_ptr&) = delete;
    owning_ptr& operator=(const owning_ptr&) = delete;

    T* operator=(T* object) {
        if (object != pointer) {
            T* previous = pointer;
            pointer = object;
            delete previous;
        }
        return object;
    }
    // Hands the object over without deleting it.
    T* release() {
        T* object = pointer;
        pointer = nullptr;
        return object;
    }

    T* get() const { return pointer; }
    T* operator->() const { return pointer; }
    T& operator*() const { return *pointer; }
    explicit operator bool() const { return pointer != nullptr; }

private:
    T* pointer = nullptr;
};

}  // namespace qx
