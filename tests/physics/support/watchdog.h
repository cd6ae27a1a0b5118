#pragma once
// Ends the test program when a stretch of a test runs longer than it may: a
// world that hangs fails its test at once, with the stretch named, rather
// than holding the suite until the runner's timeout.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace physics_test {

class Watchdog {
public:
    Watchdog(std::string what, std::chrono::seconds limit)
        : what(std::move(what)), watcher([this, limit] { Watch(limit); }) {}
    ~Watchdog() {
        {
            const std::lock_guard<std::mutex> hold(mutex);
            finished = true;
        }
        woken.notify_one();
        watcher.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void Watch(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> hold(mutex);
        if (woken.wait_for(hold, limit, [this] { return finished; })) return;
        std::fprintf(stderr, "watchdog: '%s' did not finish within %lld s\n", what.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::abort();
    }

    std::string what;
    std::mutex mutex;
    std::condition_variable woken;
    bool finished = false;
    std::thread watcher;  // last: starts once the rest is ready
};

}  // namespace physics_test
