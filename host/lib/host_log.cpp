/*
 * Runs the calls queued for the host and stores copies of the log batches its listener receives.
 * The HostLog constructor connects the recorder first, then publishes the queue and the log
 * through the module pointers, and schedules the flush last.
 */
#include "host/lib/host_log.h"

#include "foundation/platform/scoped_lock.h"

namespace qx::host {

namespace {

// A null text becomes "", because a std::string cannot be built from a null pointer.
std::string text_of(const string& text) { return text.text() ? text.text() : ""; }

}  // namespace

void HostCallQueue::RunHandles() {
    const scoped_lock hold(lock);
    // Reading the count once fixes where this run ends, even if a call appends to handles.
    const u32 scheduled = handles.count;
    for (u32 i = 0; i < scheduled; ++i) {
        if (stored_call* call = handles[i]->call) call->call();
    }
}

void LogRecorder::OnEmit(log_queue const& batch) {
    // The copy is built before mutex_ is taken, so readers wait only for the push.
    std::vector<LoggedEntry> copy;
    copy.reserve(batch.size());
    for (const log_entry& entry : batch)
        copy.push_back({text_of(entry.message), text_of(entry.level), text_of(entry.details)});
    std::lock_guard<std::mutex> hold(mutex_);
    batches_.push_back(std::move(copy));
}

std::vector<std::vector<LoggedEntry>> LogRecorder::Batches() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return batches_;
}

std::vector<LoggedEntry> LogRecorder::Entries() const {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<LoggedEntry> all;
    for (const auto& batch : batches_) all.insert(all.end(), batch.begin(), batch.end());
    return all;
}

HostLog::HostLog() : recorder_(new LogRecorder()) {
    log_.signal.Connect(recorder_.get());
    log_flush_queue = &queue_;
    g_log_system = &log_;
    log_.schedule_flush();
}

HostLog::~HostLog() {
    // The pointers may name another HostLog by now; then they are left alone.
    if (g_log_system == &log_) g_log_system = nullptr;
    if (log_flush_queue == &queue_) log_flush_queue = nullptr;
}

void HostLog::Tick() { queue_.RunHandles(); }

}  // namespace qx::host
