#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cstl/heap_allocator"
#include "foundation/assert.h"
#include "foundation/log.h"
#include "foundation/platform/error_box.h"

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct shown_box {
    std::string caption;
    std::string text;
};

// Collects what the error box is asked to show while a test runs.
class AssertReport : public ::testing::Test {
protected:
    // Static because the sink is a plain function pointer and cannot carry the fixture with it.
    // SetUp empties it so boxes from an earlier test do not count.
    static inline std::vector<shown_box> boxes;
    static void record(const char* caption, const char* text) { boxes.push_back({caption, text}); }

    void SetUp() override {
        boxes.clear();
        previous_ = qx::set_error_box_sink(record);
    }
    void TearDown() override { qx::set_error_box_sink(previous_); }

    static std::vector<std::string> lines_of(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        // getline drops the line ends, and a final newline adds no empty last line, so the result
        // has one entry per frame.
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    qx::error_box_sink previous_ = nullptr;
};

int g_assert_line = 0;
constexpr const char* array_file = "engine\\cstl/array";
constexpr const char* float_alloc =
    "qx::array<float,struct qx::DefaultHeapAllocator>::internal_alloc";

__attribute__((noinline, optimize("no-optimize-sibling-calls"))) void function_that_asserts(
    const char* detail) {
    g_assert_line = __LINE__ + 1;  // the line of the call below
    qx::assert_failed(array_file, 181, float_alloc, "p != nullptr", detail);
    asm volatile("");
}

TEST_F(AssertReport, TextBeforeTheCallstackIsExact) {
    struct report_case {
        const char* detail;
        const char* expected_start;
    };
    const report_case cases[] = {
        {nullptr,
         "ASSERT(p != nullptr) failed!\n\nFile: engine\\cstl/array\n"
         "Line 181 in function 'qx::array<float,struct qx::DefaultHeapAllocator>::internal_alloc'\n"
         "\nCallstack:\n"},
        {"out of memory",
         "ASSERT(p != nullptr) failed!\n\nFile: engine\\cstl/array\n"
         "Line 181 in function 'qx::array<float,struct qx::DefaultHeapAllocator>::internal_alloc'\n"
         "\nDetail: out of memory\n"
         "\nCallstack:\n"},
        {"",
         "ASSERT(p != nullptr) failed!\n\nFile: engine\\cstl/array\n"
         "Line 181 in function 'qx::array<float,struct qx::DefaultHeapAllocator>::internal_alloc'\n"
         "\nDetail: \n"
         "\nCallstack:\n"},
    };
    for (const auto& c : cases) {
        boxes.clear();
        function_that_asserts(c.detail);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Assertion failed");
        EXPECT_EQ(boxes[0].text.substr(0, std::string(c.expected_start).size()), c.expected_start)
            << (c.detail ? c.detail : "(no detail)");
    }
}

TEST_F(AssertReport, CallstackStartsInTheCaptureThenTheAssertionThenItsCaller) {
    function_that_asserts(nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    const std::string& text = boxes[0].text;
    const auto at = text.find("\nCallstack:\n");
    ASSERT_NE(at, std::string::npos);
    const std::vector<std::string> frames = lines_of(text.substr(at + 12));
    ASSERT_GE(frames.size(), 3u);
    const std::regex frame_line(R"(- .+:[0-9]+ in .* \(#[0-9A-F]{16}\))");
    for (const auto& line : frames) EXPECT_TRUE(std::regex_match(line, frame_line)) << line;
    EXPECT_THAT(frames[0], ::testing::HasSubstr(" in qx::capture_callstack("));
    EXPECT_THAT(frames[1], ::testing::HasSubstr(" in qx::assert_failed("));
    EXPECT_THAT(frames[2], ::testing::HasSubstr("function_that_asserts("));
    EXPECT_THAT(frames[2], ::testing::HasSubstr(
                               "assert_report_test.cpp:" + std::to_string(g_assert_line) + " in "));
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(AssertReport, TheFirstPartIsCutAt4095Characters) {
    // Long enough that the cut falls inside the condition: 7 characters of "ASSERT(" and 4088 of
    // the c's make 4095. The file and line parts are lost with the rest, so the detail follows the
    // c's directly.
    const std::string condition(5000, 'c');
    qx::assert_failed("file", 1, "function", condition.c_str(), "after the cut");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("ASSERT(ccc", 0), 0u);
    // The detail is appended after the cut.
    EXPECT_EQ(boxes[0].text.find("\nDetail: after the cut\n\nCallstack:\n"), 4095u);
}

TEST_F(AssertReport, DetailIsNotTakenForAFormat) {
    qx::assert_failed("a%sb.cpp", -3, "f%d", "x %n y", "100% %s done");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.substr(0, boxes[0].text.find("\nCallstack:")),
              "ASSERT(x %n y) failed!\n\nFile: a%sb.cpp\nLine -3 in function 'f%d'\n\nDetail: 100% "
              "%s done\n");
}

// An assertion raised while the report is built (here: every allocation
// fails, so building the text asserts again) must not recurse.
TEST_F(AssertReport, AnAssertionDuringAReportShowsAFixedTextAndReturns) {
    auto previous = qx::testing::set_allocation_failure_hook([](std::size_t) { return true; });
    qx::assert_failed("file", 1, "function", "condition", "detail");
    // The hook goes back before the checks, so that only the report itself runs without memory.
    qx::testing::set_allocation_failure_hook(previous);

    // How many nested assertions occur depends on how many allocations the report attempts, so
    // only a lower bound is checked. The loop stops before the last box, which is the outer
    // report.
    ASSERT_GE(boxes.size(), 2u);
    for (std::size_t i = 0; i + 1 < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].caption, "Assertion failed");
        EXPECT_EQ(boxes[i].text, qx::nested_assertion_text);
    }
    EXPECT_NE(boxes.back().text, qx::nested_assertion_text) << "the outer report still comes last";

    // The thread reports normally again afterwards.
    boxes.clear();
    qx::assert_failed("file", 2, "function", "again", nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("ASSERT(again) failed!\n", 0), 0u);
}

// A sink that asserts is part of the report as well.
TEST_F(AssertReport, AnAssertingSinkDoesNotRecurse) {
    static int calls = 0;
    calls = 0;
    auto previous = qx::set_error_box_sink([](const char* caption, const char* text) {
        ++calls;
        if (std::string(text) != qx::nested_assertion_text)
            qx::assert_failed("sink", 1, "sink", "inner", nullptr);
        record(caption, text);
    });
    qx::assert_failed("file", 1, "function", "outer", nullptr);
    qx::set_error_box_sink(previous);
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, qx::nested_assertion_text);
    EXPECT_EQ(boxes[1].text.rfind("ASSERT(outer) failed!", 0), 0u);
}

// What happened, in order: log batches reaching a listener and boxes shown.
std::vector<std::string> g_events;

struct event_listener : qx::Signal1<qx::log_queue const&>::IListener {
    void OnEmit(qx::log_queue const& batch) override {
        for (const qx::log_entry& entry : batch)
            g_events.push_back(std::string("log: ") + entry.message.text());
    }
};

TEST(AssertReportLog, TheLogIsFlushedBeforeTheReportIsShown) {
    g_events.clear();
    qx::log_system log;
    auto* listener = new event_listener;
    log.signal.Connect(listener);
    qx::log_system* previous_log = qx::g_log_system;
    qx::g_log_system = &log;
    // The box writes to the same list as the log listener, so the list shows which came first.
    // Twelve characters are kept: "ASSERT(" and the first five of the condition.
    auto previous_box = qx::set_error_box_sink([](const char*, const char* text) {
        g_events.push_back(std::string("box: ") + std::string(text).substr(0, 12));
    });

    qx::debug("before the failure", nullptr);
    qx::assert_failed("file", 1, "function", "condition", nullptr);

    qx::set_error_box_sink(previous_box);
    // The global points at a log that lives in this test, so it must be put back before that log
    // is destroyed.
    qx::g_log_system = previous_log;
    log.signal.Disconnect(listener);
    EXPECT_EQ(g_events, (std::vector<std::string>{"log: before the failure", "box: ASSERT(condi"}));
}

TEST(AssertReportLog, WithoutALogTheReportIsStillShown) {
    qx::log_system* previous_log = qx::g_log_system;
    qx::g_log_system = nullptr;
    g_events.clear();
    auto previous_box =
        qx::set_error_box_sink([](const char*, const char*) { g_events.push_back("box"); });
    qx::assert_failed("file", 1, "function", "condition", nullptr);
    qx::set_error_box_sink(previous_box);
    qx::g_log_system = previous_log;
    EXPECT_EQ(g_events, std::vector<std::string>{"box"});
}

TEST(AssertDefaultBox, WritesTheCaptionAndTheReportToStderrAndReturns) {
    ::testing::internal::CaptureStderr();
    qx::assert_failed("file.cpp", 12, "fn", "a == b", nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Assertion failed\nASSERT(a == b) failed!\n\nFile: file.cpp\nLine 12 in "
                        "function 'fn'\n\nCallstack:\n- ",
                        0),
              0u)
        << err;
}

TEST(ErrorBoxSink, NullRestoresTheDefault) {
    auto first = qx::set_error_box_sink(nullptr);
    // Holds only if the earlier tests put the default sink back, as they do.
    EXPECT_EQ(first, &qx::error_box_to_stderr);
    // The plus turns the lambda into a plain function pointer, so the same value can be compared
    // when the setter returns it.
    auto custom = +[](const char*, const char*) {};
    EXPECT_EQ(qx::set_error_box_sink(custom), &qx::error_box_to_stderr);
    EXPECT_EQ(qx::set_error_box_sink(nullptr), custom);
    EXPECT_EQ(qx::set_error_box_sink(nullptr), &qx::error_box_to_stderr);
}

}  // namespace
