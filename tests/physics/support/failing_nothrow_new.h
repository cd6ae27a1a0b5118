#pragma once
// Include in exactly one file of a test executable: replaces the non-throwing
// operator new so that it fails while g_fail_nothrow is set. Everything else
// goes to the ordinary operator new, so that the matching delete stays right.
#include <atomic>
#include <cstddef>
#include <new>

namespace {
std::atomic<bool> g_fail_nothrow{false};
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_fail_nothrow.load()) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
