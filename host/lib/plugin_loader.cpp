/*
 * Opens a shared module and resolves its three entry points as a unit: a module lacking one of
 * them is closed again. The function pointers are usable only while the handle is open, so Close
 * resets them along with it.
 */
#include "host/lib/plugin_loader.h"

#include <dlfcn.h>

namespace qx::host {

PluginModule::~PluginModule() { Close(); }

bool PluginModule::Open(const std::string& path) {
    Close();
    path_ = path;
    error_.clear();
    // No RTLD_DEEPBIND: the sanitizers' interceptors must stay in front.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = dlerror();
        error_ = "cannot load plug-in '" + path + "': " + (reason ? reason : "unknown error");
        return false;
    }
    // All three lookups run before the test, so the error can list each missing name. Close leaves
    // that text in place.
    get_description =
        reinterpret_cast<PluginGetDescriptionFunction>(FindExport("PluginGetDescription"));
    load = reinterpret_cast<PluginLoadFunction>(FindExport("PluginLoad"));
    unload = reinterpret_cast<PluginUnloadFunction>(FindExport("PluginUnload"));
    if (!get_description || !load || !unload) {
        Close();
        return false;
    }
    return true;
}

void PluginModule::Close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    get_description = nullptr;
    load = nullptr;
    unload = nullptr;
}

// Appends to error_, which Open has cleared: two misses read "plug-in 'a.so' does not export
// PluginLoad, PluginUnload".
void* PluginModule::FindExport(const char* name) {
    dlerror();  // a null symbol value is only an error when dlerror says so
    void* symbol = dlsym(handle_, name);
    if (dlerror() != nullptr || !symbol) {
        error_ += error_.empty() ? "plug-in '" + path_ + "' does not export " : ", ";
        error_ += name;
        return nullptr;
    }
    return symbol;
}

}  // namespace qx::host
