#pragma once
// Points the module's log at a local log object while it lives and reads
// back what was logged; nothing flushes it, so the entries stay in its queue.
#include <ostream>
#include <string>
#include <vector>

#include "foundation/call_queue.h"
#include "foundation/log.h"

namespace physics_test {

class CapturedLog {
public:
    struct Line {
        std::string level;
        std::string message;
        bool operator==(const Line&) const = default;
        // How the test framework shows a line.
        friend void PrintTo(const Line& line, std::ostream* out) {
            *out << line.level << ": " << line.message;
        }
    };

    CapturedLog() : saved_log(qx::g_log_system), saved_queue(qx::log_flush_queue) {
        qx::g_log_system = &log;
        qx::log_flush_queue = nullptr;
    }
    ~CapturedLog() {
        qx::g_log_system = saved_log;
        qx::log_flush_queue = saved_queue;
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<Line> Lines() const {
        std::vector<Line> lines;
        for (const qx::log_entry& entry : log.queue)
            lines.push_back({Text(entry.level), Text(entry.message)});
        return lines;
    }

private:
    static std::string Text(const qx::string& text) { return text.text() ? text.text() : ""; }

    qx::log_system log;
    qx::log_system* saved_log;
    qx::call_queue* saved_queue;
};

}  // namespace physics_test
