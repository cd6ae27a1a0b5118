#pragma once
// The host's render system as tests drive it: a HostRenderSystem whose
// renderer is a TestRenderer.
#include "host/lib/host_render_system.h"
#include "render/render_system.h"
#include "tests/host/support/test_renderer.h"

namespace qx::host {

class TestRenderSystem {
public:
    // framebuffer_width x height: the renderer's picture (0 x 0: none).
    explicit TestRenderSystem(u32 framebuffer_width = 0, u32 framebuffer_height = 0)
        : renderer(framebuffer_width, framebuffer_height) {
        BuildRenderSystem(system, renderer);
    }
    TestRenderSystem(const TestRenderSystem&) = delete;
    TestRenderSystem& operator=(const TestRenderSystem&) = delete;

    TestRenderer renderer;
    render::RenderSystem system;  // system.renderer is &renderer
};

}  // namespace qx::host
