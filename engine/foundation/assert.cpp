#include "foundation/assert.h"

#include <atomic>
#include <cstdio>

namespace qx {
namespace {
std::atomic<testing::assert_sink> g_assert_sink{nullptr};
}

testing::assert_sink testing::set_assert_sink(assert_sink sink) {
    return g_assert_sink.exchange(sink);
}

void assert_failed(const char* file, int line, const char* function, const char* condition,
                   const char* detail) {
    if (auto sink = g_assert_sink.load()) {
        sink(file, line, function, condition, detail);
        return;
    }
    std::fprintf(stderr, "ASSERT(%s) failed!\n\nFile: %s\nLine %d in function '%s'\n", condition,
                 file, line, function);
    if (detail) std::fprintf(stderr, "\nDetail: %s\n", detail);
}

}  // namespace qx
