#pragma once
// Failed assertions are reported and survived: the caller carries on.

namespace qx {

// Flushes the log, shows the report (condition, source position, detail, call
// stack) and returns. detail may be null.
void assert_failed(const char* file, int line, const char* function, const char* condition,
                   const char* detail);

namespace testing {
// Test seam: while a sink is installed, assert_failed hands it the arguments
// and returns without reporting. Returns the previous sink.
using assert_sink = void (*)(const char* file, int line, const char* function,
                             const char* condition, const char* detail);
assert_sink set_assert_sink(assert_sink sink);
}  // namespace testing

}  // namespace qx
