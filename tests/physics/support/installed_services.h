#pragma once
// Installs a host's type registry and scheduler as this module's services
// while it lives. On destruction it stops the scheduler's workers first, then
// puts the previous services back. Declare it after the registry and the
// scheduler, and before anything that uses them.
#include "foundation/task_system.h"
#include "foundation/type_registry.h"
#include "host/lib/host_scheduler.h"
#include "host/lib/host_type_registry.h"

namespace physics_test {

class InstalledServices {
public:
    InstalledServices(qx::host::HostTypeRegistry& registry, qx::host::HostScheduler& scheduler)
        : scheduler(scheduler),
          previous_registry(qx::g_type_registry),
          previous_tasks(qx::g_task_system) {
        qx::g_type_registry = &registry;
        qx::g_task_system = &scheduler;
    }
    ~InstalledServices() {
        scheduler.Shutdown();
        qx::g_task_system = previous_tasks;
        qx::g_type_registry = previous_registry;
    }
    InstalledServices(const InstalledServices&) = delete;
    InstalledServices& operator=(const InstalledServices&) = delete;

private:
    qx::host::HostScheduler& scheduler;
    qx::TypeRegistry* previous_registry;
    qx::task_system* previous_tasks;
};

}  // namespace physics_test
