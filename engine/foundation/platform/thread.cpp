#include "foundation/platform/thread.h"

#include <unistd.h>

namespace qx {

u32 current_thread_id() {
    // gettid is a system call; every lock entry asks for the id, so keep it.
    thread_local const u32 id = static_cast<u32>(::gettid());
    return id;
}

}  // namespace qx
