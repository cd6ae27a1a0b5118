/*
 * Follows the host's log from construction to destruction. A HostLog installs its service and its
 * queue as the module's global pointers and puts one flush call on that queue. Logging only stores
 * entries; Tick runs the flush, which hands what has gathered to the recorder as one batch. The
 * last test logs from four threads while the main thread ticks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log.h"
#include "foundation/stored_call.h"
#include "host/lib/host_log.h"

namespace {

using qx::host::HostLog;
using qx::host::LoggedEntry;

TEST(HostLog, SchedulesItsFlushOnItsOwnQueueBeforeAnythingLogs) {
    HostLog host;
    EXPECT_EQ(qx::g_log_system, &host.Service());
    EXPECT_EQ(qx::log_flush_queue, &host.Queue());

    ASSERT_EQ(host.Queue().handles.count, 1u);
    qx::call_queue::handle* handle = host.Queue().handles[0];
    EXPECT_EQ(host.Service().flush_handle, handle);
    EXPECT_EQ(handle->value, 5u);
    // The queue holds the call through a general pointer; the cast proves its kind, so its object
    // and method can be compared.
    auto* flush = dynamic_cast<qx::member_call0<void, qx::log_system>*>(handle->call);
    ASSERT_NE(flush, nullptr);
    EXPECT_EQ(flush->object, &host.Service());
    EXPECT_EQ(flush->method, &qx::log_system::flush);
}

TEST(HostLog, EntriesReachTheRecorderAtEachTickAndTheFlushStaysScheduled) {
    HostLog host;
    qx::debug("stepping", nullptr);
    qx::warn("slow frame", nullptr);
    EXPECT_TRUE(host.Recorder().Batches().empty());  // logging does no flush itself

    host.Tick();
    host.Tick();  // nothing new: no batch
    qx::error("bad shape", nullptr);
    host.Tick();

    const auto batches = host.Recorder().Batches();
    // Three ticks give two batches, because the middle one found nothing to hand over.
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0],
              (std::vector<LoggedEntry>{{"stepping", "debug", ""}, {"slow frame", "warn", ""}}));
    EXPECT_EQ(batches[1], (std::vector<LoggedEntry>{{"bad shape", "error", ""}}));
    // Still exactly one: running the flush neither uses it up nor queues it twice.
    EXPECT_EQ(host.Queue().handles.count, 1u);
    // The tail gathers text across flushes, one line per message.
    EXPECT_EQ(std::string(host.Service().tail.text), "stepping\nslow frame\nbad shape\n");
}

TEST(HostLog, GoingAwayClearsTheModulePointers) {
    {
        HostLog host;
        qx::debug("last words", nullptr);
    }
    EXPECT_EQ(qx::g_log_system, nullptr);
    EXPECT_EQ(qx::log_flush_queue, nullptr);
    qx::debug("nobody listens", nullptr);  // must not reach a dead log
}

TEST(HostLogConcurrency, EverythingLoggedWhileTheHostTicksArrivesOnce) {
    constexpr int threads = 4;
    constexpr int per_thread = 1000;
    HostLog host;
    std::atomic<int> finished{0};
    std::vector<std::thread> loggers;
    for (int t = 0; t < threads; ++t) {
        loggers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i)
                qx::debug(("t" + std::to_string(t) + "#" + std::to_string(i)).c_str(), nullptr);
            finished.fetch_add(1);
        });
    }
    while (finished.load() < threads) host.Tick();
    for (auto& logger : loggers) logger.join();
    // Entries may have been logged after the last flush in the loop, so one more tick is needed
    // once all threads are done.
    host.Tick();

    const auto entries = host.Recorder().Entries();
    ASSERT_EQ(entries.size(), size_t{threads * per_thread});
    std::vector<int> next(threads, 0);
    for (const LoggedEntry& entry : entries) {
        // In "t2#17" the character at 1 is the thread, which works while thread numbers have one
        // digit.
        const int t = entry.message[1] - '0';
        // next[t] is the number expected from that thread. Threads may mix freely, but a lost,
        // repeated or reordered entry within one breaks the match.
        ASSERT_EQ(entry.message, "t" + std::to_string(t) + "#" + std::to_string(next[t]));
        ++next[t];
    }
    EXPECT_EQ(host.Queue().handles.count, 1u);
}

}  // namespace
