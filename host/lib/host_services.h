#pragma once
// The reference host's service getter. A plug-in receives GetService as its
// qx::ServiceGetter and asks it for the host's objects by name; the answers
// come from the current HostServices, which also records every name asked, in
// order, so that tests can check what a plug-in fetched and when.
#include <mutex>
#include <string>
#include <vector>

#include "core/imgui_service.h"
#include "core/plugin_description.h"
#include "foundation/filesystem.h"
#include "foundation/log.h"
#include "foundation/task_system.h"
#include "foundation/type_registry.h"

namespace qx::host {

// The objects handed out, built elsewhere and borrowed here. A null entry is
// handed out as null (a missing service).
struct ServiceObjects {
    log_system* log = nullptr;              // "Log"
    Filesystem* filesystem = nullptr;       // "Filesystem"
    TypeRegistry* type_registry = nullptr;  // "TypeRegistry"
    task_system* task = nullptr;            // "Task"
    ImGuiService* imgui = nullptr;          // "ImGui"
};

class HostServices {
public:
    // Becomes the set GetService answers from, in place of the current one.
    explicit HostServices(const ServiceObjects& objects);
    // Gives the answering back to the set that was current before this one.
    // Sets end in the reverse order of their making.
    ~HostServices();
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;

    // The object handed out under name (exact, case-sensitive); null for any
    // other name.
    void* Find(const char* name) const;
    // Every name GetService was asked for while this set was current.
    std::vector<std::string> Requests() const;
    void ClearRequests();

    const ServiceObjects objects;

private:
    friend void* GetService(const char* name);

    HostServices* previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

// The host's qx::ServiceGetter: records name with the current HostServices and
// answers from it; null when no set is current.
void* GetService(const char* name);

}  // namespace qx::host
