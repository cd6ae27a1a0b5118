#pragma once
// The host's "ImGui" service as the physics plug-in sees it. The plug-in only
// reads the first field: the host's Dear ImGui context, made by the host's own
// copy of Dear ImGui. The plug-in carries a copy of its own, whose current
// context must be pointed at this one before it draws anything.
struct ImGuiContext;

namespace qx {

struct ImGuiService {
    ImGuiContext* context;  // first field: read by the plug-in
};

}  // namespace qx
