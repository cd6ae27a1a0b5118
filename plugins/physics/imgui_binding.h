#pragma once
// Binding of this module's Dear ImGui code to the host's context, so that the
// plug-in's widgets land in the host's frame.
#include "core/imgui_service.h"

namespace qx {

// The "ImGui" service as PluginLoad received it (null until then). Nothing
// reads it after it is stored.
extern ImGuiService* g_imgui_service;

// Stores service, then makes its context the current context of this module's
// Dear ImGui code. A null service is stored but not bound, so the module keeps
// the context it had rather than reading through null.
void BindImGuiContext(ImGuiService* service);

}  // namespace qx
