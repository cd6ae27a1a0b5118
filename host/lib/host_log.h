#pragma once
// The reference host's "Log" service: the shared qx::log_system, the host's
// call queue on which the log's flush is scheduled, and a listener that keeps
// every batch the log hands out, so that tests can read what reached the
// listeners.
//
// Making a HostLog points this module's qx::log_flush_queue at its queue and
// qx::g_log_system at its log, and schedules the flush, before anything logs.
// Plug-ins, whose own flush-queue pointer stays null, then find the flush
// handle already set and never schedule one. Each Tick runs the scheduled
// calls, and with them the flush.
#include <mutex>
#include <string>
#include <vector>

#include "foundation/call_queue.h"
#include "foundation/log.h"
#include "foundation/shared_object.h"

namespace qx::host {

// The host's qx::call_queue. It adds no fields to the shared ones.
class HostCallQueue final : public call_queue {
public:
    // Runs the call of every handle pushed before this run, in order, under the
    // queue's lock. Handles stay: the log's flush (log_system::flush_call_value)
    // runs on every tick. A handle pushed by a running call runs from the next
    // run on.
    void RunHandles();
};

struct LoggedEntry {
    std::string message;
    std::string level;
    std::string details;  // "" for none
    bool operator==(const LoggedEntry&) const = default;
};

// Keeps a copy of every batch it receives. Safe to read from any thread.
class LogRecorder final : public Signal1<log_queue const&>::IListener {
public:
    void OnEmit(log_queue const& batch) override;

    // The batches in the order they arrived.
    std::vector<std::vector<LoggedEntry>> Batches() const;
    // Every entry of every batch, in arrival order.
    std::vector<LoggedEntry> Entries() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<LoggedEntry>> batches_;
};

class HostLog {
public:
    HostLog();
    // Resets the module pointers that still name this log or its queue.
    ~HostLog();
    HostLog(const HostLog&) = delete;
    HostLog& operator=(const HostLog&) = delete;

    // The host's turn: runs the calls scheduled on its queue.
    void Tick();

    log_system& Service() { return log_; }  // handed out as "Log"
    LogRecorder& Recorder() { return *recorder_; }
    HostCallQueue& Queue() { return queue_; }

private:
    HostCallQueue queue_;
    log_system log_;
    shared_ptr<LogRecorder> recorder_;
};

}  // namespace qx::host
