#pragma once
// Shared by the scheduler tests: tasks that note when they run and when they
// are destroyed, and a scheduler with worker records but no threads behind
// them, so that queues can be looked at after a post.
#include <functional>
#include <string>
#include <vector>

#include "foundation/platform/atomic.h"
#include "foundation/task_system.h"

namespace task_testing {

// What happened, in order: "run a", "~a".
struct journal {
    std::vector<std::string> events;
    int count(const std::string& event) const {
        int n = 0;
        for (const auto& e : events) n += e == event;
        return n;
    }
};

class probe_task : public qx::task {
public:
    probe_task(std::string label, journal* log, std::function<void()> body = {})
        : qx::task("probe"), label(std::move(label)), log(log), body(std::move(body)) {}
    ~probe_task() override {
        if (log) log->events.push_back("~" + label);
    }
    void run() override {
        if (log) log->events.push_back("run " + label);
        if (body) body();
    }

    std::string label;
    journal* log;
    std::function<void()> body;
};

inline qx::u32 pending(qx::task_set& set) { return qx::atomic_load(&set.pending); }

// Labels of the tasks in a queue, front first.
inline std::vector<std::string> labels(qx::indexed_vector<qx::task*>& queue) {
    std::vector<std::string> out;
    for (qx::u32 i = 0; i < queue.count; ++i)
        out.push_back(static_cast<probe_task*>(queue[i])->label);
    return out;
}

// A scheduler whose worker records say "running" but have no threads: posted
// tasks stay where dispatch put them. Worker 0 can be made the calling thread.
struct idle_workers {
    explicit idle_workers(qx::task_system& tasks, qx::u32 count) : tasks(tasks), records(count) {
        for (auto& r : records) {
            r.thread_id = 0;  // no thread has id 0
            r.running = 1;
        }
        tasks.worker_count = count;
        tasks.workers = records.data();
    }
    ~idle_workers() {
        for (auto& r : records) {
            while (qx::task* t = qx::task_system::take_front(r.queue)) t->release();
        }
        tasks.worker_count = 0;
        tasks.workers = nullptr;
    }
    qx::task_system& tasks;
    std::vector<qx::task_system::worker> records;
};

}  // namespace task_testing
