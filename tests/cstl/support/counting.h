#pragma once
// Element types that count what containers do to them, for tests of any area
// (header-only, so tests outside tests/cstl can include it too).
//
//   counted          a value type: constructions, copies, destructions, and the
//                    order of destruction; it notices being destroyed or
//                    assigned while not alive (raw memory, double destroy).
//   counted_object   a shared object: records its destruction and the
//                    reference count it saw in its destructor.
#include <cstdint>
#include <vector>

#include "foundation/shared_object.h"

namespace qx::test {

struct counters {
    int default_constructed = 0;
    int copied = 0;
    int destroyed = 0;
    int faults = 0;  // destroy or assignment of an object that is not alive
    std::vector<int> destroyed_values;

    int live() const { return default_constructed + copied - destroyed; }
};

inline counters& element_counters() {
    static counters instance;
    return instance;
}

// Resets the counters for the lifetime of a test's scope.
struct counting_scope {
    counting_scope() { element_counters() = counters{}; }
    ~counting_scope() { element_counters() = counters{}; }
};

class counted {
public:
    static constexpr std::uint32_t alive_tag = 0xA11FE;
    static constexpr std::uint32_t dead_tag = 0xDEAD;

    counted() { ++element_counters().default_constructed; }
    counted(int v) : value(v) { ++element_counters().default_constructed; }
    counted(const counted& other) : value(other.value) {
        if (other.tag != alive_tag) ++element_counters().faults;
        ++element_counters().copied;
    }
    counted& operator=(const counted& other) {
        if (tag != alive_tag || other.tag != alive_tag) ++element_counters().faults;
        value = other.value;
        return *this;
    }
    ~counted() {
        if (tag != alive_tag) ++element_counters().faults;
        tag = dead_tag;
        ++element_counters().destroyed;
        element_counters().destroyed_values.push_back(value);
    }

    int value = 0;

private:
    std::uint32_t tag = alive_tag;
};

// What happened to counted_objects; each object reports into the record it was
// given, so a test can watch several at once.
struct object_record {
    int destroyed = 0;
    std::uint32_t count_seen_in_destructor = 0;
    const void* weak_seen_in_destructor = nullptr;
};

class counted_object : public shared_object {
public:
    explicit counted_object(object_record* record = nullptr) : record(record) {}
    ~counted_object() override {
        if (!record) return;
        ++record->destroyed;
        record->count_seen_in_destructor = reference_count.load();
        record->weak_seen_in_destructor = weak.load();
    }
    std::uint32_t references() const { return reference_count.load(); }

    object_record* record;
};

}  // namespace qx::test
