#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// What a plug-in module hands its host before anything else: the description
// record that PluginGetDescription fills, and the host's service getter that
// PluginLoad receives. Both plug-ins and the host share this one definition.
#include <cstddef>

#include "foundation/types.h"

namespace qx {

// Filled by the plug-in into a record the host owns. Every text is a static
// constant of the plug-in module and stays valid while the module is loaded.
struct PluginDescription {
    u32 description_version;  // 1
    const char* name;
    const char* version;
    const char* description;
    const char* interface_name;  // the interface the plug-in object implements
    u32 interface_version;       // 1
    const char* compiler;        // plugin_compiler_tag, the same in every plug-in
    u32 compiler_version;        // 2
    void* (*create)();           // makes the plug-in object (null without memory)
    void (*destroy)(void*);      // frees it; null is accepted
};

// Returns the host's service object of that name, as an untyped pointer.
using ServiceGetter = void* (*)(const char* name);

// The values every plug-in writes into the numbered fields and the toolchain
// tag; the host interprets them.
inline constexpr u32 plugin_description_version = 1;
inline constexpr u32 plugin_interface_version = 1;
inline constexpr u32 plugin_compiler_version = 2;
inline constexpr const char plugin_compiler_tag[] = "GCC";

// What tells one plug-in from another in its description record.
struct PluginIdentity {
    const char* name;
    const char* version;
    const char* description;
    const char* interface_name;
    void* (*create)();
    void (*destroy)(void*);
};

// Writes every field of record, in their order: the identity and the values
// above that every plug-in writes. Returns record.
inline PluginDescription* FillPluginDescription(PluginDescription* record,
                                                const PluginIdentity& identity) {
    record->description_version = plugin_description_version;
    record->name = identity.name;
    record->version = identity.version;
    record->description = identity.description;
    record->interface_name = identity.interface_name;
    record->interface_version = plugin_interface_version;
    record->compiler = plugin_compiler_tag;
    record->compiler_version = plugin_compiler_version;
    record->create = identity.create;
    record->destroy = identity.destroy;
    return record;
}

static_assert(offsetof(PluginDescription, name) == 8);
static_assert(offsetof(PluginDescription, interface_version) == 40);
static_assert(offsetof(PluginDescription, compiler) == 48);
static_assert(offsetof(PluginDescription, compiler_version) == 56);
static_assert(offsetof(PluginDescription, create) == 64);
static_assert(offsetof(PluginDescription, destroy) == 72);
static_assert(sizeof(PluginDescription) == 80, "host layout, naturally aligned");

}  // namespace qx

// The three exports of every plug-in module, by their unmangled names. Modules
// build with hidden visibility, so the definitions must carry this attribute.
#define QX_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

QX_PLUGIN_EXPORT qx::PluginDescription* PluginGetDescription(qx::PluginDescription* record);
QX_PLUGIN_EXPORT int PluginLoad(qx::ServiceGetter getter);
QX_PLUGIN_EXPORT void PluginUnload();

namespace qx {
// The exports' types, for a host that looks them up with dlsym.
using PluginGetDescriptionFunction = PluginDescription* (*)(PluginDescription* record);
using PluginLoadFunction = int (*)(ServiceGetter getter);
using PluginUnloadFunction = void (*)();
}  // namespace qx
