#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// The host's "ImGui" service as a plug-in sees it. A plug-in only reads the
// first field: the host's Dear ImGui context, made by the host's own copy of
// Dear ImGui. A plug-in carries a copy of its own, whose current context must
// be pointed at this one before it draws anything.
struct ImGuiContext;

namespace qx {

struct ImGuiService {
    ImGuiContext* context;  // first field: read by the plug-in
};

static_assert(sizeof(ImGuiService) == sizeof(void*), "the context pointer comes first");

}  // namespace qx
