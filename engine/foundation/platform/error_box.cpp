#include "foundation/platform/error_box.h"

#include <atomic>
#include <cstdio>

namespace qx {
namespace {
constinit std::atomic<error_box_sink> g_error_box_sink{error_box_to_stderr};
}

void error_box_to_stderr(const char* caption, const char* text) {
    // One call, so that reports of two threads do not interleave.
    std::fprintf(stderr, "%s\n%s", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
}

void show_error_box(const char* caption, const char* text) {
    g_error_box_sink.load(std::memory_order_acquire)(caption, text);
}

error_box_sink set_error_box_sink(error_box_sink sink) {
    return g_error_box_sink.exchange(sink ? sink : error_box_to_stderr, std::memory_order_acq_rel);
}

}  // namespace qx
