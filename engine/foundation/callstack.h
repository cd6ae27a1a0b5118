#pragma once
// The calling thread's call stack with a symbol, file and line per frame.
#include "cstl/vector"
#include "foundation/platform/critical_section.h"
#include "foundation/platform/stack_walk.h"
#include "foundation/string.h"
#include "foundation/types.h"

namespace qx {

struct callstack_frame {
    u64 address = 0;  // a return address
    string symbol;    // the function's name; empty when the lookup found none
    string file;      // the source file, "Missing" without line information
    u32 line = 0;     // the source line, 0 without line information
};

// Replaces frames with the calling thread's call stack, innermost first. The
// first skip + 1 walked frames are left out: the walk's own, then skip more
// that the caller wants hidden. With skip 0 the frames thus begin with the
// return address into capture_callstack. At most 128 frames are walked.
void capture_callstack(vector<callstack_frame>& frames, u32 skip);

// One line per frame, "- <file>:<line> in <symbol> (#<address as 16 hex digits>)\n";
// no frames give the empty string.
string callstack_to_string(const vector<callstack_frame>& frames);

// Module globals. Captures are serialised by this lock, under which the
// symbol machinery is set up (once per module, never shut down) and used: it
// is not safe for concurrent use. The lock is constant-initialised, so a
// capture works even during the module's static initialisation.
extern critical_section g_callstack_lock;
extern u8 g_callstack_symbols_ready;  // 0 at load, 1 once the symbols are set up

}  // namespace qx
