#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cstl/support/allocation_failure.h"
#include "foundation/assert.h"
#include "foundation/log.h"
#include "physics/support/failing_nothrow_new.h"

namespace {

using qx::log_queue;
using qx::log_system;
using qx::log_tail;
using qx::u32;
using qx::u64;

// Holds the texts as std::string, so a recorded batch can be compared after the entries it came
// from are gone.
struct entry_text {
    std::string message, level, details;
    bool operator==(const entry_text&) const = default;
};

std::string text_of(const qx::string& s) { return s.text() ? s.text() : ""; }

// Keeps a copy of every batch it receives.
class batch_recorder : public qx::Signal1<log_queue const&>::IListener {
public:
    void OnEmit(log_queue const& batch) override {
        // The copy is made before the lock is taken, so threads that flush at once hold each other
        // up for the push_back alone.
        std::vector<entry_text> copy;
        for (const qx::log_entry& e : batch)
            copy.push_back({text_of(e.message), text_of(e.level), text_of(e.details)});
        std::lock_guard<std::mutex> hold(mutex);
        batches.push_back(std::move(copy));
    }
    std::vector<std::vector<entry_text>> received() {
        std::lock_guard<std::mutex> hold(mutex);
        return batches;
    }

private:
    std::mutex mutex;
    std::vector<std::vector<entry_text>> batches;
};

std::string tail_text(const log_tail& tail) { return std::string(tail.text, tail.used); }

// A text of n bytes whose content tells its positions apart.
std::string pattern(u64 n, char first) {
    std::string s(n, ' ');
    // The letters repeat every 23 bytes, which divides neither 8,192 nor 308, so a tail cut a few
    // bytes off shows. Different first letters tell old bytes from added ones.
    for (u64 i = 0; i < n; ++i) s[i] = static_cast<char>(first + i % 23);
    return s;
}

TEST(LogTail, KeepsTheLastBytesOfEverythingAppended) {
    struct case_t {
        u64 held, added;
    };
    const case_t cases[] = {
        {0, 3},       // fits
        {8000, 192},  // fills exactly, nothing dropped
        {8000, 500},  // drops 308 old bytes
        {8192, 1},    // full: drops one
        {100, 8192},  // a message as long as the tail replaces everything
        {0, 10000},   // longer than the tail: only its last 8,192 bytes count
        {5000, 10000},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << "held " << c.held << ", added " << c.added);
        log_tail tail;
        const std::string old_text = pattern(c.held, 'a');
        const std::string added = pattern(c.added, 'A');
        tail.append(old_text.c_str());
        tail.append(added.c_str());

        const std::string all = old_text + added;
        const std::string expected = all.size() > 8192 ? all.substr(all.size() - 8192) : all;
        EXPECT_EQ(tail.used, expected.size());
        EXPECT_EQ(tail_text(tail), expected);
        EXPECT_EQ(tail.text[tail.used], '\0');
    }
}

TEST(LogTail, FiveHundredBytesOnEightThousandDropThreeHundredEightThenOneForTheLineBreak) {
    log_tail tail;
    const std::string old_text = pattern(8000, 'a');
    tail.append(old_text.c_str());
    tail.append(pattern(500, 'A').c_str());
    EXPECT_EQ(tail.used, 8192u);
    EXPECT_EQ(std::string(tail.text, 10), old_text.substr(308, 10));
    // The tail is already full, so one byte in pushes one out and the start moves from 308 to 309.
    tail.append("\n");
    EXPECT_EQ(tail.used, 8192u);
    EXPECT_EQ(std::string(tail.text, 10), old_text.substr(309, 10));
    EXPECT_EQ(tail.text[8191], '\n');
}

// A log object wired as in a module: g_log_system points at it, and the flush
// queue is whatever the test sets up (none by default, as in the plug-ins).
class Log : public ::testing::Test {
protected:
    void SetUp() override {
        saved_log = qx::g_log_system;
        saved_queue = qx::log_flush_queue;
        qx::g_log_system = &log;
        qx::log_flush_queue = nullptr;
        listener = new batch_recorder();
        log.signal.Connect(listener.get());
    }
    void TearDown() override {
        // Runs before the members are destroyed, so the global does not keep pointing at this
        // test's log.
        qx::g_log_system = saved_log;
        qx::log_flush_queue = saved_queue;
    }

    // Declared before log and so destroyed after it; log.signal was connected to this object by
    // pointer.
    qx::shared_ptr<batch_recorder> listener;
    log_system log;

private:
    log_system* saved_log = nullptr;
    qx::call_queue* saved_queue = nullptr;
};

TEST_F(Log, AppendsEachMessageAndALineBreakToTheTail) {
    log.log("first", "debug", nullptr);
    log.log("second", "warn", nullptr);
    EXPECT_EQ(tail_text(log.tail), "first\nsecond\n");
}

TEST_F(Log, ALongMessageKeepsItsEndInTheTailAndAllOfItInTheEntry) {
    const std::string message = pattern(10000, 'A');
    log.log(message.c_str(), "debug", nullptr);
    // The tail first takes the last 8,192 characters of the message, then drops one for the line
    // break, so 8,191 remain.
    EXPECT_EQ(tail_text(log.tail), message.substr(10000 - 8191) + "\n");
    ASSERT_EQ(log.queue.size(), 1u);
    EXPECT_EQ(text_of(log.queue[0].message), message);
}

TEST_F(Log, EntriesLoggedBeforeAFlushReachTheListenersAsOneBatchInOrder) {
    qx::debug("stepping", nullptr);
    qx::warn("slow frame", nullptr);
    qx::error("bad shape", "hull has 2 points");
    qx::flush_log();

    const auto batches = listener->received();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0], (std::vector<entry_text>{{"stepping", "debug", ""},
                                                   {"slow frame", "warn", ""},
                                                   {"bad shape", "error", "hull has 2 points"}}));
}

TEST_F(Log, FlushEmptiesTheQueueAndKeepsItsStorage) {
    for (int i = 0; i < 3; ++i) log.log("x", "debug", nullptr);
    // The third entry makes the queue grow from 2 to 4. Keeping that capacity lets the next batch
    // be queued without growing again.
    const u32 capacity = log.queue.capacity();
    ASSERT_EQ(capacity, 4u);
    log.flush();
    EXPECT_EQ(log.queue.size(), 0u);
    EXPECT_EQ(log.queue.capacity(), capacity);
}

TEST_F(Log, FlushOfAnEmptyQueueEmitsNothing) {
    log.flush();
    log.log("once", "debug", nullptr);
    log.flush();
    log.flush();
    // The flush before the entry and the second one after it find an empty queue, so neither makes
    // a batch.
    EXPECT_EQ(listener->received().size(), 1u);
}

// Logs from inside OnEmit, as a host listener may.
class echoing_listener : public qx::Signal1<log_queue const&>::IListener {
public:
    explicit echoing_listener(log_system& log) : log(log) {}
    void OnEmit(log_queue const& batch) override {
        if (batch.size() == 1 && text_of(batch[0].message) == "ping")
            log.log("pong", "debug", nullptr);
    }

private:
    log_system& log;
};

TEST_F(Log, AListenerThatLogsFeedsTheNextBatch) {
    log.signal.Connect(new echoing_listener(log));
    log.log("ping", "debug", nullptr);
    // Delivers "ping" and queues "pong", which must not join the batch being emitted. The next
    // flush delivers it.
    log.flush();
    log.flush();
    const auto batches = listener->received();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[1], (std::vector<entry_text>{{"pong", "debug", ""}}));
}

TEST_F(Log, WithoutAFlushQueueEntriesWaitAndNoFlushIsScheduled) {
    log.log("waiting", "debug", nullptr);
    EXPECT_EQ(log.flush_handle, nullptr);
    EXPECT_EQ(log.queue.size(), 1u);
    EXPECT_TRUE(listener->received().empty());

    // Once a queue exists, the next log call schedules the flush.
    qx::call_queue queue;
    qx::log_flush_queue = &queue;
    log.log("scheduling", "debug", nullptr);
    ASSERT_EQ(queue.handles.count, 1u);
    EXPECT_EQ(log.flush_handle, queue.handles[0]);
}

TEST_F(Log, TheFirstLogCallSchedulesOneFlushThatRunsFromItsHandle) {
    qx::call_queue queue;
    qx::log_flush_queue = &queue;
    log.log("one", "debug", nullptr);
    log.log("two", "debug", nullptr);

    ASSERT_EQ(queue.handles.count, 1u);
    qx::call_queue::handle* handle = queue.handles[0];
    EXPECT_EQ(log.flush_handle, handle);
    EXPECT_EQ(handle->value, log_system::flush_call_value);
    EXPECT_EQ(handle->value, 5u);
    EXPECT_EQ(handle->state, 0u);
    ASSERT_NE(handle->call, nullptr);
    EXPECT_EQ(handle->call->reference_count.load(), 1u);

    handle->call->call();
    const auto batches = listener->received();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].size(), 2u);
    EXPECT_EQ((*handle->call->get_future())->done, 1u);

    // The handle stays and runs again at the host's next turn.
    log.log("three", "debug", nullptr);
    // Running the call does not use up the handle, so the third entry needs no new one.
    handle->call->call();
    EXPECT_EQ(listener->received().size(), 2u);
    EXPECT_EQ(queue.handles.count, 1u);
}

// Without memory for the flush call (nothrow new) or for the host table's
// growth (the engine heap), nothing is scheduled and nothing is kept: the next
// log call schedules the flush.
TEST_F(Log, AFlushThatCannotBeScheduledIsScheduledByTheNextLogCall) {
    for (const bool call_fails : {true, false}) {
        log_system fresh;
        qx::call_queue queue;
        qx::log_flush_queue = &queue;
        {
            // The injected failures end with this block, so the second log call runs with memory
            // again.
            qx::test::assertion_capture assertions;
            // The number is how many heap allocations succeed before they fail. 1,000 leaves the
            // heap working while nothrow new fails; with 0 the table cannot grow, and the entry's
            // own texts fail too.
            qx::test::failing_heap table_fails(call_fails ? 1000 : 0);
            g_fail_nothrow = call_fails;
            fresh.log("unscheduled", "debug", nullptr);
            g_fail_nothrow = false;
        }
        // A handle left set here would make later calls take the flush as scheduled, and none
        // would schedule it.
        EXPECT_EQ(fresh.flush_handle, nullptr) << (call_fails ? "no call" : "no table");
        EXPECT_EQ(queue.handles.count, 0u);

        fresh.log("scheduled", "debug", nullptr);
        ASSERT_EQ(queue.handles.count, 1u);
        EXPECT_EQ(fresh.flush_handle, queue.handles[0]);
        EXPECT_EQ(queue.handles[0]->call->reference_count.load(), 1u);
        // The queue ends with this loop pass, so the global must let go of it first.
        qx::log_flush_queue = nullptr;
    }
}

TEST_F(Log, LevelFunctionsAndFlushDoNothingWithoutALogObject) {
    qx::g_log_system = nullptr;
    qx::debug("lost", nullptr);
    qx::warn("lost", nullptr);
    qx::error("lost", nullptr);
    qx::flush_log();
    EXPECT_EQ(log.queue.size(), 0u);
    EXPECT_EQ(log.tail.used, 0u);
}

// An assertion report flushes the log first, and a report raised while one is
// being made does not; this sink does the same.
int g_assertions = 0;
int g_report_depth = 0;
void flush_like_a_report(const char*, int, const char*, const char*, const char*) {
    ++g_assertions;
    // The depth is tested before it is raised: the outermost report sees 0 and flushes, while one
    // raised during that flush sees 1 and does not, which stops endless recursion.
    if (g_report_depth++ == 0) qx::flush_log();
    --g_report_depth;
}

TEST_F(Log, AnAssertionInsideALogCallDoesNotFlushThatLogFromInside) {
    log.log("kept 1", "debug", nullptr);
    log.log("kept 2", "debug", nullptr);  // the queue is full at capacity 2
    struct case_t {
        const char* what;
        int allowed_allocations;
    };
    const case_t cases[] = {
        {"the entry's texts cannot be allocated", 0},
        {"the queue cannot grow", 2},  // message and level are allocated, growth fails
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        g_assertions = 0;
        auto previous = qx::testing::set_assert_sink(&flush_like_a_report);
        {
            qx::test::failing_heap heap(c.allowed_allocations);
            qx::debug("during failure", nullptr);
        }
        qx::testing::set_assert_sink(previous);
        EXPECT_GE(g_assertions, 1);
        // The sink did call flush_log with two entries waiting. Nothing may arrive, because the
        // log call that failed is still at work on the queue.
        EXPECT_TRUE(listener->received().empty());
    }
    ASSERT_GE(log.queue.size(), 2u);
    EXPECT_EQ(text_of(log.queue[0].message), "kept 1");
    EXPECT_EQ(text_of(log.queue[1].message), "kept 2");
    qx::flush_log();
    ASSERT_EQ(listener->received().size(), 1u);
}

// Several threads log into one log object at once.
class LogConcurrency : public Log {};

TEST_F(LogConcurrency, ThreadsRacingOnAFreshLogScheduleExactlyOneFlush) {
    constexpr int rounds = 200;
    constexpr int threads = 4;
    for (int round = 0; round < rounds; ++round) {
        qx::call_queue queue;
        qx::log_flush_queue = &queue;
        log_system fresh;
        std::atomic<int> ready{0};
        std::vector<std::thread> loggers;
        for (int t = 0; t < threads; ++t) {
            loggers.emplace_back([&] {
                ready.fetch_add(1);
                while (ready.load() < threads) {}
                fresh.log("go", "debug", nullptr);
            });
        }
        for (auto& logger : loggers) logger.join();
        ASSERT_EQ(queue.handles.count, 1u) << "round " << round;
        EXPECT_EQ(fresh.flush_handle, queue.handles[0]);
        EXPECT_EQ(fresh.queue.size(), u32{threads});
    }
}

TEST_F(LogConcurrency, EveryEntryReachesTheListenersOnceInEachThreadsOrderWhileFlushesRun) {
    constexpr int threads = 4;
    constexpr int per_thread = 1500;
    qx::call_queue queue;
    qx::log_flush_queue = &queue;
    std::atomic<int> finished{0};

    std::vector<std::thread> loggers;
    for (int t = 0; t < threads; ++t) {
        loggers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                const std::string message = "t" + std::to_string(t) + " " + std::to_string(i);
                log.log(message.c_str(), "debug", nullptr);
            }
            finished.fetch_add(1);
        });
    }
    // The host's tick and an assertion's flush may both run while others log.
    std::thread flusher([&] {
        while (finished.load() < threads) qx::flush_log();
    });
    while (finished.load() < threads) {
        queue.lock.enter();
        for (u32 i = 0; i < queue.handles.count; ++i) queue.handles[i]->call->call();
        queue.lock.leave();
    }
    for (auto& logger : loggers) logger.join();
    flusher.join();
    log.flush();

    EXPECT_EQ(queue.handles.count, 1u);
    // Concurrent flushes may deliver whole batches out of order, so compare
    // each thread's entries as a set and check order within each batch.
    std::vector<std::vector<int>> seen(threads);
    for (const auto& batch : listener->received()) {
        std::vector<int> last(threads, -1);
        for (const entry_text& e : batch) {
            int t = 0, i = 0;
            ASSERT_EQ(std::sscanf(e.message.c_str(), "t%d %d", &t, &i), 2);
            ASSERT_GT(i, last[t]);
            last[t] = i;
            seen[t].push_back(i);
        }
    }
    for (int t = 0; t < threads; ++t) {
        std::sort(seen[t].begin(), seen[t].end());
        ASSERT_EQ(seen[t].size(), size_t{per_thread});
        for (int i = 0; i < per_thread; ++i) ASSERT_EQ(seen[t][i], i);
    }

    // Each line of the tail is one whole message: text and line break were
    // appended together (only the first line may have lost its start).
    const std::string tail = tail_text(log.tail);
    size_t start = tail.find('\n') + 1;
    ASSERT_NE(start, 0u);
    while (start < tail.size()) {
        const size_t end = tail.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        int t = 0, i = 0;
        char extra = 0;
        EXPECT_EQ(std::sscanf(tail.substr(start, end - start).c_str(), "t%d %d%c", &t, &i, &extra),
                  2);
        start = end + 1;
    }
}

}  // namespace
