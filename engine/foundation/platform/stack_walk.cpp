#include "foundation/platform/stack_walk.h"

#include <unwind.h>

#include "foundation/platform/keep_frame.h"

namespace qx {
namespace {
struct walk_state {
    address_list* list;
    u32 limit;
};

_Unwind_Reason_Code store_frame(_Unwind_Context* context, void* argument) {
    auto& state = *static_cast<walk_state*>(argument);
    if (state.list->count >= state.limit) return _URC_END_OF_STACK;
    const _Unwind_Ptr pc = _Unwind_GetIP(context);
    if (pc == 0) return _URC_END_OF_STACK;
    state.list->addresses[state.list->count++] = pc;
    return _URC_NO_REASON;
}
}  // namespace

// Kept out of line and out of sibling calls: the first address must be this
// function's own frame, or callers that skip frames would hide the wrong ones.
QX_KEEP_FRAME
void walk_stack(address_list& list, u32 limit) {
    walk_state state{&list, limit < address_list::capacity ? limit : address_list::capacity};
    list.count = 0;
    _Unwind_Backtrace(store_frame, &state);
    asm volatile("");
}

}  // namespace qx
