#pragma once
// The demo's picture of its physics scene: a render system of the reference
// host whose software renderer draws the physics system's debug visuals from
// a camera that sees the bowl, the pile and both joints, with the host's
// ImGui frame (holding the physics debug panel) drawn over it at the end,
// written as a PNG file.
//
// The renderer is used on its render worker only (the scheduler's last
// worker, or the main thread without workers): the host clears the
// framebuffer there before each frame's debug-drawing request, once the
// previous frame's draw has run, and runs the ImGui drawing there too.
#include <string>

#include "core/scene_system.h"
#include "foundation/task_system.h"
#include "host/lib/host_imgui.h"
#include "host/lib/host_render_system.h"
#include "host/lib/output_file.h"

namespace qx::demo {

class DebugPicture {
public:
    DebugPicture(task_system& scheduler, u32 width, u32 height);
    // Waits for what is still queued on the render worker.
    ~DebugPicture();
    DebugPicture(const DebugPicture&) = delete;
    DebugPicture& operator=(const DebugPicture&) = delete;

    render::RenderSystem* RenderSystem() { return &host_.system; }

    // Waits until the last frame's picture is drawn, then clears it on the
    // render worker for the next one. Only a kept frame (the one whose
    // picture Finish writes) is rasterised; the others are debug-drawn just
    // the same, but their pictures would be thrown away.
    void BeginFrame(bool kept);
    // Returns once every call queued on the render worker so far has run:
    // after it, a physics system that drew into this picture may be released.
    void Settle();
    // Draws the host's ImGui frame with the system's debug panel over the
    // last frame and writes the picture into file, which it commits. False
    // with file.Error() set when it cannot be written.
    bool Finish(core::SceneSystem& system, host::HostImGui& imgui, host::OutputFile& file);

private:
    task_system& scheduler_;
    u8 render_worker_;
    host::HostRenderSystem host_;
};

}  // namespace qx::demo
