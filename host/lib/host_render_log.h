#pragma once
// What the host renderer records for tests when its call log is on (every
// operation with its arguments and thread), the render state it keeps, and a
// vertex as a draw reads it.
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "foundation/math/matrix.h"
#include "render/render_types.h"

namespace qx::host {

// One argument as given: signed integers as i64, unsigned integers and
// handles as u64, pointers (textures, pixel blocks, layouts) as const void*,
// strings as std::string, values passed by reference as copies.
// UpdateTextureRegion adds a last argument, a copy of the width x height
// pixels it was handed (empty when fewer were given or none), since the
// caller reuses its block for the next region.
using RendererArgument =
    std::variant<bool, i64, u64, f32, const void*, std::string, Matrix4, render::Matrix44, Color,
                 render::UniformRecord, std::vector<u32>>;

struct RendererCall {
    std::string name;  // the operation, as in renderer.h ("SetProgram")
    std::vector<RendererArgument> arguments;
    std::thread::id thread;

    template <typename T>
    const T& Arg(size_t index) const {
        return std::get<T>(arguments.at(index));
    }
};

// The render state that the state operations set. The depth function's two
// values and the switches are recorded as given.
struct RenderState {
    bool depth_test = false;
    i32 depth_function[2] = {0, 0};
    bool blending = false;
    i32 blend_function = 0;
    bool switch0 = false;
    bool switch1 = false;
};

// A vertex read back through the bound layout: position (attribute 0),
// colour 0 (attribute 6) and texture coordinate 0 (attribute 2), normalised
// to floats where the layout says so. Inputs the layout lacks keep these
// defaults.
struct DecodedVertex {
    Vector3 position;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    Vector2 uv;
};

}  // namespace qx::host
