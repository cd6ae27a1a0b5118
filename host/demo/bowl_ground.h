#pragma once
// The demo's ground: a shallow bowl of quads that keeps rolling bodies near
// the middle, given to the physics system as a triangle mesh.
#include "foundation/shared_object.h"
#include "host/lib/host_scene.h"

namespace qx::demo {

struct BowlGround {
    static constexpr float half_extent = 30.0f;  // the mesh spans -30..30 in X and Z
    static constexpr int cells = 24;             // quads along each side
    static constexpr float curvature = 0.004f;   // height = curvature * (x^2 + z^2)

    // The bowl's height at (x, z). The mesh interpolates it linearly across
    // each triangle, so the mesh never lies below it.
    static float Height(float x, float z) { return curvature * (x * x + z * z); }
    static bool Covers(float x, float z) {
        return x >= -half_extent && x <= half_extent && z >= -half_extent && z <= half_extent;
    }

    // The mesh: (cells + 1)^2 vertices and cells^2 quads facing up. Null when
    // memory ran out.
    static shared_ptr<host::SceneGeometry> MakeGeometry();
};

}  // namespace qx::demo
