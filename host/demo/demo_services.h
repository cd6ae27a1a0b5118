#pragma once
// The five services the demo host hands its plug-ins, made before the
// plug-ins are loaded and kept until after they are unloaded, and the
// printing of what the plug-ins log.
#include "foundation/types.h"
#include "host/lib/host_filesystem.h"
#include "host/lib/host_imgui.h"
#include "host/lib/host_log.h"
#include "host/lib/host_scheduler.h"
#include "host/lib/host_services.h"
#include "host/lib/host_type_registry.h"

namespace qx::demo {

// Prints each flushed log entry: debug lines on standard output (unless
// quiet), warnings and errors on standard error.
class LogPrinter final : public Signal1<log_queue const&>::IListener {
public:
    explicit LogPrinter(bool quiet) : quiet_(quiet) {}
    void OnEmit(log_queue const& batch) override;

private:
    bool quiet_;
};

class DemoServices {
public:
    DemoServices(u32 workers, bool quiet);
    // Stops the workers if Shutdown has not.
    ~DemoServices();
    DemoServices(const DemoServices&) = delete;
    DemoServices& operator=(const DemoServices&) = delete;

    // Runs the calls scheduled on the host's queue, the log's flush among them.
    void Tick() { log.Tick(); }
    // Lets the workers finish what is queued and joins them; only once the
    // host posts nothing more.
    void Shutdown() { scheduler.Shutdown(); }

    host::HostLog log;
    host::HostFilesystem filesystem;
    host::HostTypeRegistry registry;
    host::HostScheduler scheduler;
    host::HostImGui imgui;
    host::HostServices getter;  // answers qx::host::GetService

private:
    shared_ptr<LogPrinter> printer_;
};

}  // namespace qx::demo
