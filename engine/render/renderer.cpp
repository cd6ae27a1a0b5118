/*
 * Replaces the world matrix and recomputes its stored inverse with it.
 */
#include "render/renderer.h"

namespace qx::render {

void Renderer::SetWorldMatrix(const Matrix4& m) {
    world_matrix = m;
    inverse_world_matrix = m.InversedFast();
}

}  // namespace qx::render
