#include <gtest/gtest.h>

#include "foundation/callstack.h"
#include "foundation/platform/symbols.h"

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using frames_t = qx::vector<qx::callstack_frame>;

std::string text_of(const qx::string& s) { return s.text() ? s.text() : ""; }
bool contains(const qx::string& s, const char* part) {
    return text_of(s).find(part) != std::string::npos;
}

int g_capture_line = 0;

// One walk and one capture from the same function, so that everything from
// this function's caller outwards is the same return address in both.
__attribute__((noinline, optimize("no-optimize-sibling-calls"))) void walk_then_capture(
    qx::address_list& walked, frames_t& frames, qx::u32 skip) {
    qx::walk_stack(walked, qx::address_list::capacity);
    g_capture_line = __LINE__ + 1;  // the line of the call below
    qx::capture_callstack(frames, skip);
    asm volatile("");
}

TEST(CaptureCallstack, SkipZeroBeginsInsideTheCaptureThenItsCaller) {
    qx::address_list walked;
    frames_t frames;
    walk_then_capture(walked, frames, 0);

    // walked: walk_stack, walk_then_capture, this test, ...
    // capture's walk: walk_stack, capture_callstack, walk_then_capture, this test, ...
    ASSERT_GE(walked.count, 3u);
    ASSERT_EQ(frames.size(), walked.count);
    EXPECT_TRUE(contains(frames[0].symbol, "qx::capture_callstack")) << text_of(frames[0].symbol);
    EXPECT_TRUE(contains(frames[1].symbol, "walk_then_capture")) << text_of(frames[1].symbol);
    EXPECT_TRUE(contains(frames[1].file, "callstack_test.cpp")) << text_of(frames[1].file);
    EXPECT_EQ(frames[1].line, static_cast<qx::u32>(g_capture_line));
    for (qx::u32 i = 2; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].address, walked.addresses[i]) << i;
}

TEST(CaptureCallstack, SkipHidesThatManyMoreFrames) {
    for (qx::u32 skip : {1u, 2u, 4u}) {
        qx::address_list walked;
        frames_t frames;
        walk_then_capture(walked, frames, skip);
        ASSERT_EQ(frames.size(), walked.count - skip) << "skip " << skip;
        // Below walked[2] the two walks differ by the return address into this
        // helper; from there outwards they are the same.
        for (qx::u32 i = skip < 2 ? 2 - skip : 0; i < frames.size(); ++i)
            EXPECT_EQ(frames[i].address, walked.addresses[i + skip])
                << "skip " << skip << ", frame " << i;
    }
}

TEST(CaptureCallstack, SkippingTheWholeStackGivesNoFramesAndReplacesOldOnes) {
    frames_t frames;
    qx::capture_callstack(frames, 0);
    ASSERT_GT(frames.size(), 0u);
    // 200 is more than the 128 frames a walk can hold, so nothing is left however deep the stack
    // is.
    qx::capture_callstack(frames, 200);
    EXPECT_EQ(frames.size(), 0u);
    qx::capture_callstack(frames, 0xFFFFFFFFu);  // skip + 1 must not wrap to 0
    EXPECT_EQ(frames.size(), 0u);
}

__attribute__((noinline, optimize("no-optimize-sibling-calls"))) void recurse_then(
    int depth, const std::function<void()>& at_bottom) {
    if (depth == 0)
        at_bottom();
    else
        recurse_then(depth - 1, at_bottom);
    asm volatile("");
}

TEST(CaptureCallstack, ADeepStackIsCutAt128WalkedFrames) {
    qx::address_list walked;
    frames_t frames;
    recurse_then(200, [&] {
        qx::walk_stack(walked, 100000);
        qx::capture_callstack(frames, 0);
    });
    EXPECT_EQ(walked.count, 128u);
    // One of the 128 walked frames is walk_stack, which the capture drops even with skip 0.
    EXPECT_EQ(frames.size(), 127u);
}

TEST(WalkStack, StopsAtTheLimitAndStartsFromZero) {
    qx::address_list walked;
    walked.count = 77;
    qx::walk_stack(walked, 3);
    EXPECT_EQ(walked.count, 3u);
    for (qx::u32 i = 0; i < 3; ++i) EXPECT_NE(walked.addresses[i], 0u);
    EXPECT_EQ(walked.addresses[3], 0u) << "nothing beyond the limit is written";
    qx::walk_stack(walked, 0);
    EXPECT_EQ(walked.count, 0u);
}

TEST(CaptureCallstack, SetsUpTheSymbolsOnlyOnce) {
    frames_t frames;
    qx::capture_callstack(frames, 0);
    EXPECT_EQ(qx::g_callstack_symbols_ready, 1u);
    // An earlier test in the same process may already have done the set-up, so the total is 1 here
    // either way.
    const qx::u32 after_first = qx::testing::symbol_initialisations();
    qx::capture_callstack(frames, 0);
    qx::capture_callstack(frames, 0);
    EXPECT_EQ(after_first, 1u);
    EXPECT_EQ(qx::testing::symbol_initialisations(), 1u);
}

qx::callstack_frame make_frame(qx::u64 address, const char* symbol, const char* file,
                               qx::u32 line) {
    qx::callstack_frame frame;
    frame.address = address;
    frame.symbol = qx::string(symbol);
    frame.file = qx::string(file);
    frame.line = line;
    return frame;
}

TEST(CallstackToString, OneLinePerFrameInOrder) {
    frames_t frames;
    frames.push_back(make_frame(0x00007F12AB34CD56u, "qx::assert_failed(char const*, int)",
                                "/src/assert.cpp", 61));
    frames.push_back(make_frame(0x1u, "", "Missing", 0));
    frames.push_back(make_frame(0xFFFFFFFFFFFFFFFFu, "main", "/src/main.cpp", 4000000000u));
    EXPECT_EQ(text_of(qx::callstack_to_string(frames)),
              "- /src/assert.cpp:61 in qx::assert_failed(char const*, int) (#00007F12AB34CD56)\n"
              "- Missing:0 in  (#0000000000000001)\n"
              "- /src/main.cpp:4000000000 in main (#FFFFFFFFFFFFFFFF)\n");
}

TEST(CallstackToString, PlaceholderLikeTextInFramesIsKeptAsItIs) {
    frames_t frames;
    frames.push_back(make_frame(0x10u, "f%4<%1>", "C:\\%1dir\\%2x.cpp", 7));
    EXPECT_EQ(text_of(qx::callstack_to_string(frames)),
              "- C:\\%1dir\\%2x.cpp:7 in f%4<%1> (#0000000000000010)\n");
}

TEST(CallstackToString, NoFramesGiveTheEmptyString) {
    const frames_t frames;
    const qx::string text = qx::callstack_to_string(frames);
    EXPECT_EQ(text.length(), 0u);
    EXPECT_EQ(text.text(), nullptr);
}

__attribute__((noinline, optimize("no-optimize-sibling-calls"))) bool capture_sees_itself(
    frames_t& frames) {
    qx::capture_callstack(frames, 0);
    asm volatile("");
    return frames.size() >= 2 && contains(frames[0].symbol, "qx::capture_callstack") &&
           contains(frames[1].symbol, "capture_sees_itself");
}

TEST(CaptureCallstackConcurrency, CapturesFromManyThreadsAtOnceStayIntact) {
    constexpr int threads = 6;
    constexpr int rounds = 40;
    std::vector<int> good(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            frames_t frames;
            // Each thread writes its own element of good, and the main thread reads them after
            // join, so no lock is needed.
            for (int i = 0; i < rounds; ++i) good[t] += capture_sees_itself(frames) ? 1 : 0;
        });
    }
    for (auto& w : workers) w.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(good[t], rounds) << "thread " << t;
}

}  // namespace
