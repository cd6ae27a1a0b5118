#include "render/quad_batcher.h"

#include <cstring>

#include "render/render_system.h"

namespace qx::render {

namespace {

// Room for 64 quads in each vector of a new bucket.
constexpr u32 bucket_vertex_capacity = 256;

template <typename T>
void CopyWithCapacity(vector<T>& to, const vector<T>& from) {
    to.reserve(from.capacity());
    for (const T& element : from) to.push_back(element);
}

u32 Smaller(u32 a, u32 b) { return a < b ? a : b; }

}  // namespace

QuadBatcher::Bucket::Bucket(const Bucket& source) : texture(source.texture) {
    CopyWithCapacity(positions, source.positions);
    CopyWithCapacity(uvs, source.uvs);
    CopyWithCapacity(colors, source.colors);
}

void QuadBatcher::AddQuad(const Vector3 corners[4], const tVector2<float> uvs[4],
                          const Color colors[4], Texture* texture) {
    Bucket* bucket = nullptr;
    {
        const shared_ptr<Texture> held(texture);  // for the length of the search
        for (u32 i = 0; i < buckets.count && !bucket; ++i) {
            if (buckets[i].texture.get() == texture) bucket = &buckets[i];
        }
        if (!bucket) {
            // Made empty and filled in its slot: a bucket copied in would
            // allocate its vectors twice.
            const u32 index = buckets.count;
            buckets.push_back(Bucket());
            if (buckets.count == index) return;  // the table could not grow
            bucket = &buckets[index];
            bucket->texture = texture;
            bucket->positions.reserve(bucket_vertex_capacity);
            bucket->uvs.reserve(bucket_vertex_capacity);
            bucket->colors.reserve(bucket_vertex_capacity);
        }
    }
    for (u32 k = 0; k < 4; ++k) {
        bucket->positions.push_back(corners[k]);
        bucket->uvs.push_back(uvs[k]);
        bucket->colors.push_back(colors[k]);
    }
}

void QuadBatcher::Flush(RenderSystem* render_system) {
    const u32 bucket_count = buckets.count;
    for (u32 i = 0; i < bucket_count; ++i) {
        Bucket& bucket = buckets[i];
        // The three vectors grow together; the shortest bounds what is read.
        const u32 vertices =
            Smaller(bucket.positions.size(), Smaller(bucket.uvs.size(), bucket.colors.size()));
        const u32 quads = vertices / 4;
        const u32 per_draw = Smaller(quads, max_quads_per_draw);
        const u16* indices = GetQuadIndices(per_draw);
        // A pattern that could not grow covers fewer quads: only those are drawn.
        const u32 covered = quad_indices.count / 6;
        const u32 drawn = covered >= per_draw ? quads : covered;
        // Past what u16 indices address, each draw starts at its own first
        // vertex and reuses the start of the pattern.
        for (u32 first = 0; first < drawn; first += per_draw) {
            const u32 count = Smaller(drawn - first, per_draw);
            const u32 vertex = 4 * first;
            render_system->DrawTriangles(2 * count, bucket.positions.data() + vertex,
                                         bucket.colors.data() + vertex, bucket.uvs.data() + vertex,
                                         bucket.texture.get(), indices, 4 * count);
        }
    }
    Clear();
}

const u16* QuadBatcher::GetQuadIndices(u32 quads) {
    const u32 have = quad_indices.count / 6;
    const u64 entries = u64{quads} * 6;
    if (quads <= have || entries > 0xFFFFFFFFu) return quad_indices.data;

    // Not array::resize: that keeps no contents. A failed allocation has raised
    // the allocation assertion and leaves the old block in place.
    array<u16> grown(static_cast<u32>(entries));
    if (grown.count == 0) return quad_indices.data;
    if (quad_indices.count != 0) {
        std::memcpy(grown.data, quad_indices.data, sizeof(u16) * quad_indices.count);
    }
    for (u32 quad = have; quad < quads; ++quad) {
        // Quad 16,383 has the last values a u16 holds; later quads repeat the
        // pattern from quad 0, which is what a draw from a later first vertex needs.
        const u16 corner0 = static_cast<u16>(4 * quad);
        u16* out = grown.data + 6 * quad;
        out[0] = corner0;
        out[1] = static_cast<u16>(corner0 + 1);
        out[2] = static_cast<u16>(corner0 + 2);
        out[3] = corner0;
        out[4] = static_cast<u16>(corner0 + 2);
        out[5] = static_cast<u16>(corner0 + 3);
    }
    quad_indices.swap(grown);
    return quad_indices.data;
}

void QuadBatcher::Clear() {
    // Each bucket's destructor frees its vectors and releases its texture.
    buckets.clear(true);
}

}  // namespace qx::render
