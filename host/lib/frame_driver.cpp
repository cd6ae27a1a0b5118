/*
 * Runs one frame's stages strictly in turn, waiting for the update work before matrices are
 * applied and for the commit work before debug drawing is requested.
 */
#include "host/lib/frame_driver.h"

namespace qx::host {

void DriveFrame(core::SceneSystem& system, time_value step,
                std::span<SceneTransformSystem* const> transform_systems,
                render::RenderSystem* debug_render_system) {
    system.Update(step);
    system.IsUpdateDone(true);
    for (SceneTransformSystem* transforms : transform_systems) transforms->ApplyPending();
    system.Commit();
    system.IsCommitDone(true);
    if (debug_render_system && system.debug_visuals) system.DrawDebugVisuals(debug_render_system);
}

}  // namespace qx::host
