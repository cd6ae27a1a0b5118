/*
 * Brings the plug-in up by opening, describing, loading and creating, then takes it down through
 * the same record. If opening fails, plugin stays null, ok() reports it and the destructor does
 * nothing.
 */
#include "physics/module/support/kinetra_host.h"

#include <dlfcn.h>

#include <cstdio>

namespace physics_test {

const char* KinetraPath() { return QX_KINETRA_PATH; }

LoadedKinetra::LoadedKinetra(qx::u32 workers) : services(workers) {
    if (!module.Open(KinetraPath())) {
        std::fprintf(stderr, "%s\n", module.Error().c_str());
        return;
    }
    module.get_description(&record);
    module.load(&qx::host::GetService);
    plugin = static_cast<qx::core::IPhysicSystemPlugin*>(record.create());
}

LoadedKinetra::~LoadedKinetra() {
    if (!module.IsOpen()) return;
    record.destroy(plugin);
    module.unload();
    services.scheduler.Shutdown();
    module.Close();
}

bool IsModuleMapped(const char* path) {
    // RTLD_NOLOAD maps nothing new, but a handle it finds counts as a reference and must be closed
    // again.
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle);
    return true;
}

}  // namespace physics_test
