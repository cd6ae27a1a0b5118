#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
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
    // The quads of one texture; quad j is entries 4j to 4j + 3 of each vector.
    struct Bucket {
        Bucket() = default;
        // When the table grows: the copy's vectors get the capacities of the source's.
        Bucket(const Bucket& source);
        Bucket& operator=(const Bucket&) = delete;

        shared_ptr<Texture> texture;  // may be null
        vector<Vector3> positions;
        vector<tVector2<float>> uvs;
        vector<Color> colors;
    };

    // u16 indices address the vertices of this many quads in one draw.
    static constexpr u32 max_quads_per_draw = 16384;

    // Appends one quad (corner 0 first) to the bucket of its texture, made at
    // the end of the table on the texture's first appearance (null is a texture
    // of its own).
    void AddQuad(const Vector3 corners[4], const tVector2<float> uvs[4], const Color colors[4],
                 Texture* texture);
    // Draws each bucket, in table order, with DrawTriangles (larger buckets in
    // draws of max_quads_per_draw quads), then clears.
    void Flush(RenderSystem* render_system);
    // The index pattern (4i, 4i + 1, 4i + 2, 4i, 4i + 2, 4i + 3 for quad i),
    // grown to exactly that many quads when it covers fewer. When it cannot
    // grow it keeps its old entries, which may then cover fewer quads.
    const u16* GetQuadIndices(u32 quads);
    // Destroys every bucket (releasing its texture) and frees the table.
    void Clear();

    indexed_vector<Bucket> buckets;
    array<u16> quad_indices;
};

}  // namespace qx::render
