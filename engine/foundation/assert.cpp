#include "foundation/assert.h"

#include "foundation/callstack.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/platform/error_box.h"
#include "foundation/platform/keep_frame.h"
#include "foundation/string.h"

#include <atomic>

namespace qx {
namespace {
constexpr const char* report_caption = "Assertion failed";

std::atomic<testing::assert_sink> g_assert_sink{nullptr};

// Set while this thread builds a report: building allocates, and a failed
// allocation asserts again.
thread_local bool t_reporting = false;

struct reporting_scope {
    reporting_scope() { t_reporting = true; }
    ~reporting_scope() { t_reporting = false; }
};

string report_header(const char* file, int line, const char* function, const char* condition,
                     const char* detail) {
    string text = format_string("ASSERT(%s) failed!\n\nFile: %s\nLine %d in function '%s'\n",
                                condition, file, line, function);
    if (detail) {
        text += string("\nDetail: ");
        text += string(detail);
        text += string("\n");
    }
    return text;
}
}  // namespace

testing::assert_sink testing::set_assert_sink(assert_sink sink) {
    return g_assert_sink.exchange(sink);
}

// Out of line and without sibling calls: the report's frames must show this
// function between the capture and the function that asserted.
QX_KEEP_FRAME
void assert_failed(const char* file, int line, const char* function, const char* condition,
                   const char* detail) {
    if (auto sink = g_assert_sink.load()) {
        sink(file, line, function, condition, detail);
        return;
    }
    if (t_reporting) {
        show_error_box(report_caption, nested_assertion_text);
        return;
    }
    reporting_scope reporting;

    // Listeners get everything logged before the failure. flush_log skips a
    // null log and a log that this thread is inside of.
    flush_log();
    string text = report_header(file, line, function, condition, detail);

    vector<callstack_frame> frames;
    capture_callstack(frames, 0);
    asm volatile("");
    text += string("\nCallstack:\n");
    text += callstack_to_string(frames);

    // The text is empty only when memory ran out while it was built.
    show_error_box(report_caption, text.text() ? text.text() : "");
}

}  // namespace qx
