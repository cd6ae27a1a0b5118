/*
 * Prints flushed log batches and keeps the printer connected to the log service for as long as
 * DemoServices lives.
 */
#include "host/demo/demo_services.h"

#include <cstdio>
#include <cstring>

namespace qx::demo {

void LogPrinter::OnEmit(log_queue const& batch) {
    for (const log_entry& entry : batch) {
        const char* level = entry.level.text() ? entry.level.text() : "";
        const char* message = entry.message.text() ? entry.message.text() : "";
        // A level other than these two, a null one included, counts as ordinary output and obeys
        // quiet_.
        const bool trouble = !std::strcmp(level, "warn") || !std::strcmp(level, "error");
        if (trouble) {
            std::fprintf(stderr, "  [%s] %s\n", level, message);
        } else if (!quiet_) {
            std::printf("  [%s] %s\n", level, message);
        }
    }
}

DemoServices::DemoServices(u32 workers, bool quiet)
    : scheduler(workers),
      getter({&log.Service(), &filesystem, &registry, &scheduler, &imgui.Service()}),
      printer_(new LogPrinter(quiet)) {
    log.Service().signal.Connect(printer_.get());
}

DemoServices::~DemoServices() {
    // Flushes while the printer is still connected; after Disconnect the last entries would not be
    // printed.
    Tick();
    log.Service().signal.Disconnect(printer_.get());
    scheduler.Shutdown();
}

}  // namespace qx::demo
