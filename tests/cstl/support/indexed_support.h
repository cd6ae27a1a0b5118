#pragma once
// Views of an indexed_vector's raw state for tests: its order array, its
// elements in logical order, and a container built to a given shape.
#include <vector>

#include "cstl/indexed_vector"

namespace qx::test {

// The whole order array, live and free slot numbers alike.
template <typename V>
std::vector<u32> order_of(const V& v) {
    return std::vector<u32>(v.order, v.order + v.capacity);
}

// The elements in logical order, as a container of plain values.
template <typename T, typename P, typename A>
std::vector<T> elements_of(const indexed_vector<T, P, A>& v) {
    std::vector<T> out;
    for (u32 i = 0; i < v.count; ++i) out.push_back(v[i]);
    return out;
}

// The identity order 0 .. n - 1.
inline std::vector<u32> identity(u32 n) {
    std::vector<u32> out(n);
    for (u32 i = 0; i < n; ++i) out[i] = i;
    return out;
}

// True when the order array lies directly behind the last slot, in one block.
template <typename V>
bool order_behind_slots(const V& v) {
    return reinterpret_cast<const void*>(v.order) ==
           reinterpret_cast<const void*>(v.slots + v.capacity);
}

}  // namespace qx::test
