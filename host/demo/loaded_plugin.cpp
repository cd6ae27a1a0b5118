/*
 * Takes one plug-in module from opening to closing. Open has the module fill in its description
 * record and keeps the module only if RecordProblem finds nothing against it; Load then passes the
 * services in and makes the object through the record's create function. Unload undoes whichever
 * of these steps were reached, and both the destructor and a new Open go through it.
 */
#include "host/demo/loaded_plugin.h"

#include <cstring>

namespace qx::demo {

namespace {

// A record's texts may be null, and a std::string must not be built from a null pointer.
const char* TextOr(const char* text, const char* fallback) { return text ? text : fallback; }

// Why this host cannot use the module behind the record; empty when it can.
std::string RecordProblem(const PluginDescription& record, const char* interface_name) {
    // The record's own version is tested first, and the other fields are looked at only once it
    // matches.
    if (record.description_version != plugin_description_version)
        return "description record version " + std::to_string(record.description_version) +
               ", expected " + std::to_string(plugin_description_version);
    if (!record.interface_name || std::strcmp(record.interface_name, interface_name))
        return std::string("implements '") + TextOr(record.interface_name, "") + "', expected '" +
               interface_name + "'";
    if (record.interface_version != plugin_interface_version)
        return "interface version " + std::to_string(record.interface_version) + ", expected " +
               std::to_string(plugin_interface_version);
    // Tag and version must both be equal: C++ objects can be shared between modules only when both
    // sides agree on the binary interface.
    if (!record.compiler || std::strcmp(record.compiler, plugin_compiler_tag) ||
        record.compiler_version != plugin_compiler_version)
        return std::string("built by '") + TextOr(record.compiler, "") + "' version " +
               std::to_string(record.compiler_version) + ", expected '" + plugin_compiler_tag +
               "' version " + std::to_string(plugin_compiler_version);
    if (!record.create || !record.destroy) return "record without create and destroy functions";
    return {};
}

}  // namespace

LoadedPlugin::~LoadedPlugin() { Unload(); }

bool LoadedPlugin::Open(const std::string& path, const char* interface_name) {
    Unload();
    error_.clear();
    if (!module_.Open(path)) {
        error_ = module_.Error();
        return false;
    }
    // Cleared so that a field the module does not fill in is not left over from an earlier record.
    record_ = PluginDescription{};
    module_.get_description(&record_);
    const std::string problem = RecordProblem(record_, interface_name);
    if (!problem.empty()) {
        // The message owns its text, so it stays readable after the module that supplied parts of
        // it is closed.
        error_ = "plug-in '" + path + "' cannot be used: " + problem;
        module_.Close();
        return false;
    }
    return true;
}

bool LoadedPlugin::Load(ServiceGetter getter) {
    if (!module_.IsOpen()) return false;
    module_.load(getter);
    // Set before create is called, so that Unload still calls the module's unload when no object
    // was made.
    loaded_ = true;
    object_ = record_.create();
    if (!object_) {
        error_ = "plug-in '" + module_.Path() + "' made no plug-in object";
        return false;
    }
    return true;
}

void LoadedPlugin::Unload() {
    if (!module_.IsOpen()) return;
    // The object goes first, since its destroy function comes from the module, which must still be
    // open and loaded.
    if (object_) record_.destroy(object_);
    object_ = nullptr;
    if (loaded_) module_.unload();
    loaded_ = false;
    module_.Close();
}

std::string DescribeRecord(const PluginDescription& record) {
    std::string text =
        std::string("  \"") + TextOr(record.name, "") + "\" " + TextOr(record.version, "") +
        ", interface " + TextOr(record.interface_name, "") + " v" +
        std::to_string(record.interface_version) + ", record v" +
        std::to_string(record.description_version) + ", built by " + TextOr(record.compiler, "") +
        " v" + std::to_string(record.compiler_version) + "\n";
    text += std::string("  ") + TextOr(record.description, "") + "\n";
    return text;
}

}  // namespace qx::demo
