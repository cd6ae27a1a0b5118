// A tiny module built like a plug-in, with the physics plug-in's statics: it
// fetches its services and reports where its globals are.
#include "core/plugin_description.h"
#include "foundation/callstack.h"
#include "foundation/filesystem.h"
#include "foundation/log.h"
#include "foundation/task_system.h"
#include "foundation/type_registry.h"
#include "plugins/physics/module/kinetra_statics.h"
#include "probe_report.h"

namespace {

// The order log, filesystem, registry, task must match ExpectServices in the isolation test. Only
// the pointers are copied.
void ReportServices(const void* (&into)[4]) {
    into[0] = qx::g_log_system;
    into[1] = qx::g_filesystem;
    into[2] = qx::g_type_registry;
    into[3] = qx::g_task_system;
}

}  // namespace

// Hands the record back unfilled.
QX_PLUGIN_EXPORT qx::PluginDescription* PluginGetDescription(qx::PluginDescription* record) {
    return record;
}

// The getter must know "ProbeReport", because the report is written to at once. The first snapshot
// has to come before the assignments, or it would show the new services and not what the module
// held before.
QX_PLUGIN_EXPORT int PluginLoad(qx::ServiceGetter getter) {
    auto* report = static_cast<probe_report*>(getter("ProbeReport"));
    ReportServices(report->services_at_load);
    // The test passes addresses of plain ints here, so this function must not use the services.
    qx::g_log_system = static_cast<qx::log_system*>(getter("Log"));
    qx::g_filesystem = static_cast<qx::Filesystem*>(getter("Filesystem"));
    qx::g_type_registry = static_cast<qx::TypeRegistry*>(getter("TypeRegistry"));
    qx::g_task_system = static_cast<qx::task_system*>(getter("Task"));
    ReportServices(report->services_after_load);

    // From here on only addresses are reported, and they end with the module.
    report->task_block_pool = &qx::g_task_block_pool;
    report->callstack_lock = &qx::g_callstack_lock;
    report->item_pools_128[0] = &qx::kinetra_statics::item_pool_128_a;
    report->item_pools_128[1] = &qx::kinetra_statics::item_pool_128_b;
    report->item_pool_136 = &qx::kinetra_statics::item_pool_136;
    report->axis_turns = qx::kinetra_statics::axis_turns;
    report->vertex_layouts = &qx::kinetra_statics::vertex_layouts;
    report->spare_layout = &qx::kinetra_statics::spare_layout;
    report->render_flags = &qx::kinetra_statics::render_flags;
    // The test takes 0 as success.
    return 0;
}

QX_PLUGIN_EXPORT void PluginUnload() {}
