#include "plugins/physics/shape_cache.h"

#include <BulletCollision/BroadphaseCollision/btQuantizedBvh.h>

#include <new>

#include "core/scene_node.h"
#include "foundation/log.h"
#include "plugins/physics/bullet_new.h"

namespace qx::bullet {

static_assert(sizeof(btScalar) == sizeof(float),
              "the shapes read the cache's float arrays directly");

namespace {

// Three packed floats per point and three ints per triangle.
constexpr int point_stride = 3 * sizeof(float);
constexpr int triangle_stride = 3 * sizeof(int);

void LogNoGeometryData(const core::CoreGeometry& geometry) {
    string message("No geometry data in '%1' to build collision shape");
    message.arg(geometry.name);
    error(message.text() ? message.text() : "", nullptr);
}

// Sizes a fresh block to exactly count elements. False when the block could
// not be made (or count does not fit a block at all): the caller must then not
// write into it.
template <typename T>
bool SizeExactly(array<T>& block, u64 count) {
    if (count > 0xFFFFFFFFull) return false;
    return block.resize(static_cast<u32>(count)) && block.count == count;
}

// Appends one reference to the entry; false when the list could not grow.
template <typename P>
bool Append(shared_vector<P>& list, P entry) {
    const u32 before = list.size();
    list.push_back(entry);
    return list.size() != before;
}

Vector3 Mean(const Vector3& sum, u32 count) {
    const f32 factor = count ? 1.0f / static_cast<f32>(count) : 0.0f;
    return {sum.x * factor, sum.y * factor, sum.z * factor};
}

// Copies the points as x, y, z triples and returns their sum.
Vector3 CopyPoints(const array<Vector3>& points, float* triples) {
    Vector3 sum;
    for (u32 i = 0; i < points.count; ++i) {
        const Vector3& point = points[i];
        triples[3 * i + 0] = point.x;
        triples[3 * i + 1] = point.y;
        triples[3 * i + 2] = point.z;
        sum.x += point.x;
        sum.y += point.y;
        sum.z += point.z;
    }
    return sum;
}

// Polygons with n >= 3 corners give n - 2 triangles; smaller ones none.
u64 CountTriangles(const array<core::CoreGeometry::Polygon>& polygons) {
    u64 triangles = 0;
    for (const auto& polygon : polygons) {
        if (polygon.vertex_count >= 3) triangles += polygon.vertex_count - 2u;
    }
    return triangles;
}

// Bullet's quantised tree numbers a triangle in the bits that its mesh-part
// number leaves free; a triangle past them would be read from another part.
constexpr u64 max_mesh_triangles = 1ull << (31 - MAX_NUM_PARTS_IN_BITS);

// Every corner of a polygon that gives triangles lies among the vertices: the
// mesh shape reads its triangles' vertices unchecked.
bool CornersInRange(const array<core::CoreGeometry::Polygon>& polygons, u32 vertex_count) {
    for (const auto& polygon : polygons) {
        if (polygon.vertex_count < 3) continue;
        if (!polygon.binding) return false;
        for (u32 k = 0; k < polygon.vertex_count; ++k) {
            if (polygon.binding[k] >= vertex_count) return false;
        }
    }
    return true;
}

// Cuts every polygon into the fan (i0, ik, ik+1), k = 1 .. n - 2, each
// triangle carrying its polygon's material.
void Triangulate(const array<core::CoreGeometry::Polygon>& polygons, int* indices,
                 unsigned short* triangle_materials) {
    u32 triangle = 0;
    for (const auto& polygon : polygons) {
        for (u32 k = 1; k + 1 < polygon.vertex_count; ++k) {
            indices[3 * triangle + 0] = static_cast<int>(polygon.binding[0]);
            indices[3 * triangle + 1] = static_cast<int>(polygon.binding[k]);
            indices[3 * triangle + 2] = static_cast<int>(polygon.binding[k + 1]);
            triangle_materials[triangle] = polygon.material;
            ++triangle;
        }
    }
}

}  // namespace

CachedConvex::~CachedConvex() { delete shape; }

CachedMesh::~CachedMesh() {
    delete shape;
    delete mesh_interface;
}

CachedConvex* ShapeCache::BuildConvex(core::CoreGeometry* geometry, const string& name) {
    const u32 vertex_count = geometry->vertices.count;
    // A hull without points would still collide, as a small sphere at the
    // collision's origin carrying its mass.
    if (vertex_count == 0) {
        LogNoGeometryData(*geometry);
        return nullptr;
    }
    CachedConvex* entry = new (std::nothrow) CachedConvex;
    array<float> points;
    if (!entry || !SizeExactly(points, 3ull * vertex_count)) {
        delete entry;
        LogNoGeometryData(*geometry);
        return nullptr;
    }
    const Vector3 sum = CopyPoints(geometry->vertices, points.data);
    entry->name = name;
    entry->centroid = Mean(sum, vertex_count);
    entry->shape = NewBulletObject<btConvexHullShape>(points.data, static_cast<int>(vertex_count),
                                                      point_stride);
    if (!entry->shape || !Append(convexes, entry)) {
        delete entry;
        LogNoGeometryData(*geometry);
        return nullptr;
    }
    return entry;
}

CachedMesh* ShapeCache::BuildMesh(core::CoreGeometry* geometry, const string& name,
                                  const string& second_name) {
    const u32 vertex_count = geometry->vertices.count;
    const u64 triangle_count = CountTriangles(geometry->polygons);
    if (vertex_count == 0 || triangle_count == 0 || triangle_count > max_mesh_triangles ||
        !CornersInRange(geometry->polygons, vertex_count)) {
        LogNoGeometryData(*geometry);
        return nullptr;
    }
    CachedMesh* entry = new (std::nothrow) CachedMesh;
    if (!entry || !SizeExactly(entry->vertices, 3ull * vertex_count) ||
        !SizeExactly(entry->indices, 3 * triangle_count) ||
        !SizeExactly(entry->materials, geometry->material_names.count) ||
        !SizeExactly(entry->triangle_materials, triangle_count)) {
        delete entry;
        LogNoGeometryData(*geometry);
        return nullptr;
    }
    const Vector3 sum = CopyPoints(geometry->vertices, entry->vertices.data);
    entry->centroid = Mean(sum, vertex_count);
    for (u32 i = 0; i < geometry->material_names.count; ++i)
        entry->materials[i] = geometry->material_names[i];
    Triangulate(geometry->polygons, entry->indices.data, entry->triangle_materials.data);
    entry->name = name;
    entry->second_name = second_name;
    entry->mesh_interface = NewBulletObject<btTriangleIndexVertexArray>(
        static_cast<int>(triangle_count), entry->indices.data, triangle_stride,
        static_cast<int>(vertex_count), entry->vertices.data, point_stride);
    if (entry->mesh_interface) {
        entry->shape = NewBulletObject<btBvhTriangleMeshShape>(entry->mesh_interface,
                                                               /*useQuantizedAabbCompression=*/true,
                                                               /*buildBvh=*/true);
    }
    if (!entry->shape || !Append(meshes, entry)) {
        delete entry;
        LogNoGeometryData(*geometry);
        return nullptr;
    }
    return entry;
}

void ShapeCache::Clear() {
    meshes.clear(true);
    convexes.clear(true);
}

}  // namespace qx::bullet
