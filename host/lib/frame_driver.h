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
void DriveFrame(core::SceneSystem& system, time_value step,
                std::span<SceneTransformSystem* const> transform_systems);

}  // namespace qx::host
