#pragma once
// qx::core::PointerSet: a set of non-null pointers in one open-addressed table
// (linear probing, at most half full) on the engine heap. A table that has to
// grow and finds no memory is an answer, never an exception: insert reports
// it and the set stays as it was.
#include <cstdint>

#include "cstl/heap_allocator"
#include "foundation/types.h"

namespace qx::core {

class PointerSet {
public:
    PointerSet() = default;
    ~PointerSet() { DefaultHeapAllocator::free(slots_); }
    PointerSet(const PointerSet&) = delete;
    PointerSet& operator=(const PointerSet&) = delete;

    u32 size() const { return size_; }
    bool contains(const void* pointer) const {
        return capacity_ != 0 && slots_[find(pointer)] == pointer;
    }
    // True when pointer is in the set afterwards; false when the table could
    // not grow to take it.
    bool insert(const void* pointer);
    void erase(const void* pointer);
    // Empties the set and keeps the table.
    void clear();

private:
    static constexpr u32 first_capacity = 16;

    u32 home(const void* pointer) const {
        u64 key = static_cast<u64>(reinterpret_cast<std::uintptr_t>(pointer));
        key *= 0x9E3779B97F4A7C15ull;
        return static_cast<u32>(key ^ (key >> 32)) & (capacity_ - 1);
    }
    // The slot that holds pointer, or the empty slot where it would go.
    u32 find(const void* pointer) const {
        u32 at = home(pointer);
        while (slots_[at] && slots_[at] != pointer) at = (at + 1) & (capacity_ - 1);
        return at;
    }
    bool grow();

    const void** slots_ = nullptr;  // owned; capacity_ entries, null when free
    u32 capacity_ = 0;              // 0 or a power of two
    u32 size_ = 0;
};

// ---------------------------------------------------------------------------

inline bool PointerSet::insert(const void* pointer) {
    if (contains(pointer)) return true;
    if ((u64{size_} + 1) * 2 > capacity_ && !grow()) return false;
    slots_[find(pointer)] = pointer;
    ++size_;
    return true;
}

inline void PointerSet::erase(const void* pointer) {
    if (!contains(pointer)) return;
    const u32 mask = capacity_ - 1;
    u32 hole = find(pointer);
    // Backward shift: each later entry of the probe run whose home does not
    // lie cyclically in (hole, at] moves into the hole, so no lookup stops
    // early at the freed slot.
    for (u32 at = (hole + 1) & mask; slots_[at]; at = (at + 1) & mask) {
        const u32 wanted = home(slots_[at]);
        const bool stays =
            hole < at ? (wanted > hole && wanted <= at) : (wanted > hole || wanted <= at);
        if (stays) continue;
        slots_[hole] = slots_[at];
        hole = at;
    }
    slots_[hole] = nullptr;
    --size_;
}

inline void PointerSet::clear() {
    for (u32 i = 0; i < capacity_; ++i) slots_[i] = nullptr;
    size_ = 0;
}

inline bool PointerSet::grow() {
    const u32 grown = capacity_ ? capacity_ * 2 : first_capacity;
    if (grown < capacity_) return false;
    auto* table = static_cast<const void**>(
        DefaultHeapAllocator::allocate(std::size_t{grown} * sizeof(void*)));
    if (!table) return false;
    for (u32 i = 0; i < grown; ++i) table[i] = nullptr;
    const void** old = slots_;
    const u32 old_capacity = capacity_;
    slots_ = table;
    capacity_ = grown;
    for (u32 i = 0; i < old_capacity; ++i) {
        if (old[i]) slots_[find(old[i])] = old[i];
    }
    DefaultHeapAllocator::free(old);
    return true;
}

}  // namespace qx::core
