#pragma once
// The reference host's plug-in loader: a module opened with
// dlopen(RTLD_NOW | RTLD_LOCAL), so that its own copies of the foundation
// globals and of Dear ImGui stay its own, and its three exports.
#include <string>

#include "core/plugin_description.h"

namespace qx::host {

class PluginModule {
public:
    PluginModule() = default;
    ~PluginModule();  // Close
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // Opens the module at path and looks up PluginGetDescription, PluginLoad
    // and PluginUnload. On failure nothing stays open, the exports are null and
    // Error() names the file that could not be loaded or every missing export.
    // A module already open is closed first.
    bool Open(const std::string& path);
    // Drops this handle; the system unmaps the module once no handle is left.
    void Close();

    bool IsOpen() const { return handle_ != nullptr; }
    void* Handle() const { return handle_; }
    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }  // empty after a successful Open

    PluginGetDescriptionFunction get_description = nullptr;
    PluginLoadFunction load = nullptr;
    PluginUnloadFunction unload = nullptr;

private:
    void* FindExport(const char* name);  // null, with error_ set, when missing

    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
};

}  // namespace qx::host
