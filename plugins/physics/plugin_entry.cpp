// The three exports of kinetra.
#include "core/plugin_description.h"
#include "foundation/filesystem.h"
#include "foundation/log.h"
#include "foundation/task_system.h"
#include "foundation/type_registry.h"
#include "plugins/physics/imgui_binding.h"
#include "plugins/physics/physics_plugin.h"

QX_PLUGIN_EXPORT qx::PluginDescription* PluginGetDescription(qx::PluginDescription* record) {
    return qx::FillPluginDescription(record, {.name = "Bullet Dynamics",
                                              .version = "2.83",
                                              .description = "Bullet Dynamics physic system",
                                              .interface_name = "IPhysicSystemPlugin",
                                              .create = qx::CreatePhysicSystemPlugin,
                                              .destroy = qx::DestroyPhysicSystemPlugin});
}

// Each service is fetched once, in this order, and stored before the next is
// asked for. Null answers are stored as they are; code that reads a service
// checks for null.
QX_PLUGIN_EXPORT int PluginLoad(qx::ServiceGetter getter) {
    qx::g_log_system = static_cast<qx::log_system*>(getter("Log"));
    qx::g_filesystem = static_cast<qx::Filesystem*>(getter("Filesystem"));
    qx::g_type_registry = static_cast<qx::TypeRegistry*>(getter("TypeRegistry"));
    qx::g_task_system = static_cast<qx::task_system*>(getter("Task"));
    qx::BindImGuiContext(static_cast<qx::ImGuiService*>(getter("ImGui")));
    return 0;
}

QX_PLUGIN_EXPORT void PluginUnload() {}
