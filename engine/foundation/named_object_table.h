#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// A locked table of shared objects by name, of the engine library. Modules
// build one as a static; no plug-in code uses it.
#include "cstl/indexed_vector"
#include "foundation/platform/critical_section.h"
#include "foundation/shared_object.h"
#include "foundation/string.h"

namespace qx {

class named_object_table {
public:
    // Copying an entry copies the name (without its cache) and adds a
    // reference; destroying one releases it.
    struct entry {
        string name;
        shared_ptr<shared_object> object;
    };

    named_object_table() { lock.init(); }
    // Releases every entry's reference, frees the names and the storage, then
    // the lock.
    ~named_object_table() {
        entries.clear(true);
        lock.destroy();
    }
    named_object_table(const named_object_table&) = delete;
    named_object_table& operator=(const named_object_table&) = delete;

    // Layout, in this order.
    critical_section lock;
    indexed_vector<entry> entries{8};
};

static_assert(sizeof(named_object_table::entry) == 32);

}  // namespace qx
