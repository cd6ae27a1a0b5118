#pragma once
// The reference host's "ImGui" service: a Dear ImGui context made by the
// host's own copy of Dear ImGui. A plug-in carries a separate copy, which
// draws into this context only once it has been bound to it.
#include "core/imgui_service.h"

namespace qx::host {

class HostImGui {
public:
    // Makes the context with the host's Dear ImGui; it becomes the host's
    // current context when there was none.
    HostImGui();
    ~HostImGui();  // destroys the context
    HostImGui(const HostImGui&) = delete;
    HostImGui& operator=(const HostImGui&) = delete;

    ImGuiService& Service() { return service_; }  // handed out as "ImGui"
    ImGuiContext* Context() const { return service_.context; }

private:
    ImGuiService service_;
};

}  // namespace qx::host
