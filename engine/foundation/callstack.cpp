#include "foundation/callstack.h"

#include "foundation/format.h"
#include "foundation/platform/keep_frame.h"
#include "foundation/platform/scoped_lock.h"
#include "foundation/platform/symbols.h"

#include <cstdint>

namespace qx {

constinit critical_section g_callstack_lock;
constinit u8 g_callstack_symbols_ready = 0;

// Out of line and without sibling calls, so that the walk's second frame is
// always this function's own.
QX_KEEP_FRAME
void capture_callstack(vector<callstack_frame>& frames, u32 skip) {
    const scoped_lock hold(g_callstack_lock);
    if (g_callstack_symbols_ready == 0) {
        init_symbols();
        g_callstack_symbols_ready = 1;
    }
    address_list walked;
    walk_stack(walked, address_list::capacity);
    asm volatile("");

    frames.clear(false);
    const u64 dropped = u64{skip} + 1;
    if (walked.count > dropped) {
        frames.reserve(static_cast<u32>(walked.count - dropped));
        symbol_lookup found;
        for (u32 i = static_cast<u32>(dropped); i < walked.count; ++i) {
            lookup_symbol(walked.addresses[i], found);
            const u32 before = frames.size();
            frames.push_back(callstack_frame{});
            if (frames.size() == before) break;  // out of memory: report what fitted
            callstack_frame& frame = frames[before];
            frame.address = walked.addresses[i];
            frame.symbol = found.symbol;
            frame.file = found.file;
            frame.line = found.line;
        }
    }
}

string callstack_to_string(const vector<callstack_frame>& frames) {
    string text;
    for (const callstack_frame& frame : frames) {
        // Joined piece by piece: a file or symbol that happens to contain "%1"
        // must not be taken for a placeholder, as filling them one after the
        // other would.
        text += string("- ");
        text += frame.file;
        text += string(":");
        text += to_string(frame.line);
        text += string(" in ");
        text += frame.symbol;
        text += string(" (");
        text += to_string(reinterpret_cast<const void*>(static_cast<uintptr_t>(frame.address)));
        text += string(")\n");
    }
    return text;
}

}  // namespace qx
