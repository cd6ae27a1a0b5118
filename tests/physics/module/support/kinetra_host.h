#pragma once
// The host side of the tests that load kinetra: the five services built by
// the reference host, the service getter over them, and the plug-in module
// opened with the host's loader.
#include "core/physic_system_plugin.h"
#include "core/plugin_description.h"
#include "host/lib/host_filesystem.h"
#include "host/lib/host_imgui.h"
#include "host/lib/host_log.h"
#include "host/lib/host_scheduler.h"
#include "host/lib/host_services.h"
#include "host/lib/host_type_registry.h"
#include "host/lib/plugin_loader.h"

namespace physics_test {

const char* KinetraPath();

// The host's service objects; without workers, tasks run on the posting
// thread.
struct KinetraServices {
    explicit KinetraServices(qx::u32 workers = 0) : scheduler(workers) {}

    qx::host::ServiceObjects Objects() {
        return {&log.Service(), &filesystem, &registry, &scheduler, &imgui.Service()};
    }

    qx::host::HostLog log;
    qx::host::HostFilesystem filesystem;
    qx::host::HostTypeRegistry registry;
    qx::host::HostScheduler scheduler;
    qx::host::HostImGui imgui;
};

// kinetra as a host has it before it makes physics objects: opened,
// described, loaded with the services above, its plug-in object made. The
// destructor gives everything back in the host's order (destroy, unload,
// close). The scheduler's workers are stopped before the module is closed: a
// worker may still be letting go of a finished task, whose code and memory
// are the module's. The services outlive the module.
class LoadedKinetra {
public:
    explicit LoadedKinetra(qx::u32 workers = 0);
    ~LoadedKinetra();
    LoadedKinetra(const LoadedKinetra&) = delete;
    LoadedKinetra& operator=(const LoadedKinetra&) = delete;

    bool ok() const { return plugin != nullptr; }

    KinetraServices services;  // first: the members below use it
    qx::host::HostServices getter{services.Objects()};
    qx::host::PluginModule module;
    qx::PluginDescription record{};
    qx::core::IPhysicSystemPlugin* plugin = nullptr;
};

// Whether the module at path is still mapped into the process.
bool IsModuleMapped(const char* path);

}  // namespace physics_test
