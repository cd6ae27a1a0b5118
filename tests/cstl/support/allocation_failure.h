#pragma once
// Test helpers for allocation failures: make the heap refuse allocations, and
// capture the assertions raised meanwhile (header-only, usable from any area).
#include <cstddef>
#include <string>
#include <vector>

#include "cstl/heap_allocator"
#include "foundation/assert.h"

namespace qx::test {

struct captured_assertion {
    std::string file;
    int line = 0;
    std::string function;
    std::string condition;
    bool has_detail = false;
};

// Captures every assertion raised while it lives, instead of reporting it.
class assertion_capture {
public:
    assertion_capture() : previous(qx::testing::set_assert_sink(&record)) { captured().clear(); }
    ~assertion_capture() {
        qx::testing::set_assert_sink(previous);
        captured().clear();
    }
    const std::vector<captured_assertion>& assertions() const { return captured(); }

private:
    static std::vector<captured_assertion>& captured() {
        static std::vector<captured_assertion> list;
        return list;
    }
    static void record(const char* file, int line, const char* function, const char* condition,
                       const char* detail) {
        captured().push_back({file ? file : "", line, function ? function : "",
                              condition ? condition : "", detail != nullptr});
    }
    qx::testing::assert_sink previous;
};

// Lets the first `allowed` allocations through and refuses every later one,
// while it lives; counts all allocation attempts.
class failing_heap {
public:
    explicit failing_heap(int allowed = 0)
        : previous(qx::testing::set_allocation_failure_hook(&refuse)) {
        state() = {allowed, 0};
    }
    ~failing_heap() { qx::testing::set_allocation_failure_hook(previous); }
    int attempts() const { return state().attempts; }

private:
    struct counts {
        int allowed;
        int attempts;
    };
    static counts& state() {
        static counts instance;
        return instance;
    }
    static bool refuse(std::size_t) {
        counts& s = state();
        return s.attempts++ >= s.allowed;
    }
    qx::testing::allocation_failure_hook previous;
};

// Counts allocations without refusing any.
class counting_heap {
public:
    counting_heap() : previous(qx::testing::set_allocation_failure_hook(&count)) {
        attempts_ref() = 0;
    }
    ~counting_heap() { qx::testing::set_allocation_failure_hook(previous); }
    int attempts() const { return attempts_ref(); }

private:
    static int& attempts_ref() {
        static int n = 0;
        return n;
    }
    static bool count(std::size_t) {
        ++attempts_ref();
        return false;
    }
    qx::testing::allocation_failure_hook previous;
};

}  // namespace qx::test
