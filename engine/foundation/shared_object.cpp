#include "foundation/shared_object.h"

#include "cstl/heap_allocator"

namespace qx {

void shared_object::release() {
    if (reference_count.fetch_sub(1) - 1 != 0) return;

    if (weak_control* control = weak.load()) {
        // An exchange rather than a 1 -> 0 retry loop: a control already marked
        // dead must not hang the releasing thread.
        control->alive.exchange(0);
        if (control->count.fetch_sub(1) - 1 == 0) {
            weak.exchange(nullptr);
            DefaultHeapAllocator::free(control);
        }
    }
    reference_count.exchange(dying_mark);
    destroy();
}

}  // namespace qx
