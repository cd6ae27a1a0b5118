#pragma once
// A plug-in module as the demo host uses it: opened through the host loader,
// its description record read and checked, loaded with the host's services,
// and its plug-in object made; given back in the reverse order.
#include <string>

#include "core/plugin_description.h"
#include "host/lib/plugin_loader.h"

namespace qx::demo {

class LoadedPlugin {
public:
    LoadedPlugin() = default;
    ~LoadedPlugin();  // Unload
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    // Opens the module and reads its record. False, with Error() set and the
    // module closed, when it cannot be opened or its record names another
    // interface, or versions and a toolchain this host was not built for.
    bool Open(const std::string& path, const char* interface_name);
    // PluginLoad with the getter, then the record's create. False, with
    // Error() set, when no object was made.
    bool Load(ServiceGetter getter);
    // Destroys the object, calls PluginUnload and closes the module. Every
    // object the plug-in made must be released before.
    void Unload();

    const PluginDescription& Record() const { return record_; }
    void* Object() const { return object_; }
    const std::string& Path() const { return module_.Path(); }
    const std::string& Error() const { return error_; }

private:
    host::PluginModule module_;
    PluginDescription record_{};
    void* object_ = nullptr;
    bool loaded_ = false;
    std::string error_;
};

// The record in two lines: name, version, interface and toolchain, then the
// description.
std::string DescribeRecord(const PluginDescription& record);

}  // namespace qx::demo
