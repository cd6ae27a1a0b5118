/*
 * Stores the host's service and makes its context current for this module's Dear ImGui.
 */
#include "plugins/physics/imgui_binding.h"

#include "imgui.h"

namespace qx {

ImGuiService* g_imgui_service = nullptr;

void BindImGuiContext(ImGuiService* service) {
    g_imgui_service = service;
    if (service) ImGui::SetCurrentContext(service->context);
}

}  // namespace qx
