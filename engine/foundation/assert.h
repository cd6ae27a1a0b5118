#pragma once
// Failed assertions are reported and survived: the caller carries on.
//
// The report flushes the log, then shows the text below in the error box
// (foundation/platform/error_box.h) with the caption "Assertion failed":
//
//   ASSERT(<condition>) failed!
//
//   File: <file>
//   Line <line> in function '<function>'
//
//   Detail: <detail>            (these two lines only with a detail)
//
//   Callstack:
//   - <file>:<line> in <symbol> (#<address>)     one line per frame
//
// The frames begin with the one inside the stack capture, followed by
// assert_failed and the function that asserted.

namespace qx {

// Reports and returns. detail may be null. An assertion that fails while the
// same thread is still building a report shows a short fixed text instead of
// a second report, so that running out of memory cannot recurse.
void assert_failed(const char* file, int line, const char* function, const char* condition,
                   const char* detail);

namespace testing {
// Test seam: while a sink is installed, assert_failed hands it the arguments
// and returns without reporting. Returns the previous sink.
using assert_sink = void (*)(const char* file, int line, const char* function,
                             const char* condition, const char* detail);
assert_sink set_assert_sink(assert_sink sink);
}  // namespace testing

// The text shown for an assertion raised while a report is being built.
inline constexpr const char* nested_assertion_text =
    "ASSERT failed while an assertion report was being built; no report for it.\n";

}  // namespace qx
