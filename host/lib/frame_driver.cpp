#include "host/lib/frame_driver.h"

namespace qx::host {

void DriveFrame(core::SceneSystem& system, time_value step,
                std::span<SceneTransformSystem* const> transform_systems) {
    system.Update(step);
    system.IsUpdateDone(true);
    for (SceneTransformSystem* transforms : transform_systems) transforms->ApplyPending();
    system.Commit();
    system.IsCommitDone(true);
}

}  // namespace qx::host
