/*
 * Ties the lifetime of one Dear ImGui context to the object that holds it.
 */
#include "host/lib/host_imgui.h"

#include "imgui.h"

namespace qx::host {

HostImGui::HostImGui() : service_{ImGui::CreateContext()} {}

HostImGui::~HostImGui() { ImGui::DestroyContext(service_.context); }

}  // namespace qx::host
