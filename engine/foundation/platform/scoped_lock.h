#pragma once
// Holds a critical section for the life of a scope, so that no return path
// can leave it held.
#include "foundation/platform/critical_section.h"

namespace qx {

class scoped_lock {
public:
    explicit scoped_lock(critical_section& lock) : held(lock) { held.enter(); }
    ~scoped_lock() { held.leave(); }
    scoped_lock(const scoped_lock&) = delete;
    scoped_lock& operator=(const scoped_lock&) = delete;

private:
    critical_section& held;
};

}  // namespace qx
