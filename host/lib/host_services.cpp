/*
 * Answers service lookups by name from the most recently created set of host objects and records
 * each name asked for. Sets nest: a new one remembers its predecessor and puts it back when
 * destroyed, so they should be destroyed newest first.
 */
#include "host/lib/host_services.h"

#include <cstring>
#include <type_traits>

namespace qx::host {
namespace {

static_assert(std::is_same_v<decltype(&GetService), ServiceGetter>);

// A plug-in calls the getter as a plain function, so the set it answers from
// is process-wide.
std::mutex g_current_mutex;
HostServices* g_current = nullptr;

}  // namespace

HostServices::HostServices(const ServiceObjects& objects) : objects(objects) {
    std::lock_guard lock(g_current_mutex);
    previous_ = g_current;
    g_current = this;
}

HostServices::~HostServices() {
    std::lock_guard lock(g_current_mutex);
    if (g_current == this) g_current = previous_;
}

void* HostServices::Find(const char* name) const {
    if (!name) return nullptr;
    if (std::strcmp(name, "Log") == 0) return objects.log;
    if (std::strcmp(name, "Filesystem") == 0) return objects.filesystem;
    if (std::strcmp(name, "TypeRegistry") == 0) return objects.type_registry;
    if (std::strcmp(name, "Task") == 0) return objects.task;
    if (std::strcmp(name, "ImGui") == 0) return objects.imgui;
    return nullptr;
}

// Returns a copy, so the caller can read it while other threads keep asking for services.
std::vector<std::string> HostServices::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void HostServices::ClearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void* GetService(const char* name) {
    // Held until the lookup ends, so the current set cannot finish its destructor meanwhile. The
    // order is this lock first, then the set's own.
    std::lock_guard current_lock(g_current_mutex);
    if (!g_current) return nullptr;
    {
        std::lock_guard lock(g_current->mutex_);
        g_current->requests_.push_back(name ? name : "");
    }
    return g_current->Find(name);
}

}  // namespace qx::host
