#pragma once
// One frame of a scene system, in the order the host must keep: the update
// and commit work of one system never overlap, and transform matrices are
// applied only while neither runs.
#include <span>

#include "core/scene_system.h"
#include "foundation/time_value.h"
#include "host/lib/host_transforms.h"

namespace qx::host {

// Update(step), wait for the update work, apply the pending matrices of every
// given transform system, Commit(), wait for the commit work. Afterwards the
// front collision pairs of a physics system hold the pairs of this update.
// Then, with a render system given and the system's debug_visuals switch on,
// the debug drawing of the frame is requested (neither task runs then); what
// the request queues on the render worker runs later, and the host waits for
// it before it releases the system (WaitForRenderWorker).
void DriveFrame(core::SceneSystem& system, time_value step,
                std::span<SceneTransformSystem* const> transform_systems,
                render::RenderSystem* debug_render_system = nullptr);

}  // namespace qx::host
