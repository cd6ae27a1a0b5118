#pragma once
// Textured, coloured quads collected per texture and drawn with one indexed
// triangle draw per texture (glyphs of raster-font text).
#include "cstl/array"
#include "cstl/indexed_vector"
#include "cstl/vector"
#include "foundation/math/vector.h"
#include "foundation/shared_object.h"
#include "render/texture.h"

namespace qx::render {

class RenderSystem;

class QuadBatcher {
public:
    struct Bucket {
        shared_ptr<Texture> texture;  // may be null
        vector<Vector3> positions;
        vector<tVector2<float>> uvs;
        vector<Color> colors;
    };

    void AddQuad(const Vector3 corners[4], const tVector2<float> uvs[4], const Color colors[4],
                 Texture* texture);
    void Flush(RenderSystem* render_system);
    const u16* GetQuadIndices(u32 quads);
    void Clear();

    indexed_vector<Bucket> buckets;
    array<u16> quad_indices;
};

}  // namespace qx::render
