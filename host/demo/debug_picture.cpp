#include "host/demo/debug_picture.h"

#include "host/lib/host_render_png.h"
#include "host/lib/imgui_software_draw.h"
#include "host/lib/render_worker_fence.h"
#include "imgui.h"

namespace qx::demo {

namespace {

// Above the bowl's near side, looking down at the pile in the middle, with
// the chain (x -12, to the left) and the 6-DOF box (x 10) inside the view.
const Vector3 camera_eye{0.0f, 12.0f, -20.0f};
const Vector3 camera_target{0.0f, 2.0f, 0.0f};
constexpr f32 vertical_fov = 0.9f;  // radians
constexpr f32 near_plane = 0.5f;
constexpr f32 far_plane = 200.0f;
constexpr u32 background = host::PackRgba(24, 26, 32, 255);

// The panel's window, at the picture's bottom left corner, below the chain.
constexpr f32 panel_margin = 10.0f;
const ImVec2 panel_size{340.0f, 190.0f};

u8 RenderWorkerOf(const task_system& scheduler) {
    return static_cast<u8>(scheduler.worker_count ? scheduler.worker_count - 1 : 0);
}

}  // namespace

DebugPicture::DebugPicture(task_system& scheduler, u32 width, u32 height)
    : scheduler_(scheduler), render_worker_(RenderWorkerOf(scheduler)), host_(width, height) {
    host::HostRenderer& renderer = host_.renderer;
    renderer.render_worker = render_worker_;
    renderer.SetRasterising(false);  // until the kept frame begins
    renderer.SetCamera(host::LookAt(camera_eye, camera_target, {0.0f, 1.0f, 0.0f}));
    renderer.projection_matrix = host::PerspectiveProjection(
        vertical_fov, static_cast<f32>(width) / static_cast<f32>(height), near_plane, far_plane);
}

DebugPicture::~DebugPicture() { Settle(); }

void DebugPicture::BeginFrame(bool kept) {
    // The queued draw of a request draws whatever has been recorded when it
    // runs: were the next frame recorded before the last one's draw had run,
    // both would land in the last picture and the next would find nothing.
    // So the frame starts once the last one is drawn, with a clear.
    host::RunOnRenderWorker(scheduler_, render_worker_, [this, kept] {
        host_.renderer.SetRasterising(kept);
        host_.renderer.Framebuffer().Clear(background);
    });
}

void DebugPicture::Settle() { host::WaitForRenderWorker(scheduler_, render_worker_); }

bool DebugPicture::Finish(core::SceneSystem& system, host::HostImGui& imgui,
                          host::OutputFile& file) {
    Settle();
    host::SoftwareRasteriser& framebuffer = host_.renderer.Framebuffer();

    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(imgui.Context());
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize =
        ImVec2(static_cast<f32>(framebuffer.width()), static_cast<f32>(framebuffer.height()));
    io.DeltaTime = 1.0f / 60.0f;
    const host::TextureView atlas = host::ImGuiFontAtlas(io);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(panel_margin, io.DisplaySize.y - panel_margin - panel_size.y));
    ImGui::SetNextWindowSize(panel_size);
    ImGui::Begin("Physics");
    system.DrawImGui();  // neither of the system's tasks runs now
    ImGui::End();
    ImGui::Render();
    const ImDrawData& draw_data = *ImGui::GetDrawData();
    host::RunOnRenderWorker(scheduler_, render_worker_,
                            [&] { host::DrawImGuiData(draw_data, atlas, framebuffer); });
    ImGui::SetCurrentContext(previous);
    return host::WritePng(file, framebuffer);
}

}  // namespace qx::demo
