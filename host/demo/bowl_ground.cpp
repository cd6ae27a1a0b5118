/*
 * Builds the bowl as a square grid of vertices raised to Height, then joins neighbouring vertices
 * into one quad per cell, all with material 0.
 */
#include "host/demo/bowl_ground.h"

namespace qx::demo {

shared_ptr<host::SceneGeometry> BowlGround::MakeGeometry() {
    shared_ptr<host::SceneGeometry> geometry = new host::SceneGeometry("demo/bowl");
    // 24 cells need 25 vertices a side, 625 in all, 60 / 24 = 2.5 apart.
    constexpr u32 side = cells + 1;
    if (!geometry->vertices.resize(side * side) || !geometry->SetMaterials({"ground"})) return {};
    const float step = 2.0f * half_extent / cells;
    for (u32 row = 0; row < side; ++row) {
        for (u32 column = 0; column < side; ++column) {
            const float x = -half_extent + step * static_cast<float>(column);
            const float z = -half_extent + step * static_cast<float>(row);
            geometry->vertices[row * side + column] = Vector3(x, Height(x, z), z);
        }
    }
    for (u32 row = 0; row < cells; ++row) {
        for (u32 column = 0; column < cells; ++column) {
            // Rows are 25 vertices long, so cell 0 uses vertices 0, 25, 26 and 1.
            const u32 corner = row * side + column;
            // Counter-clockwise seen from above.
            if (!geometry->AddPolygon(0, {corner, corner + side, corner + side + 1, corner + 1}))
                return {};
        }
    }
    return geometry;
}

}  // namespace qx::demo
