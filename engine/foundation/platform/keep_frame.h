#pragma once
// QX_KEEP_FRAME: the function stays out of line and makes no sibling calls, so
// that its own frame is always on the stack between its caller and its
// callees (the call-stack walk counts on it). GCC and Clang spell it apart.
#if defined(__clang__)
#define QX_KEEP_FRAME __attribute__((noinline, disable_tail_calls))
#else
#define QX_KEEP_FRAME __attribute__((noinline, optimize("no-optimize-sibling-calls")))
#endif
