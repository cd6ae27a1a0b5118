#pragma once
// The shape cache: Bullet shapes built from host geometries (convex hulls and
// BVH triangle meshes), kept together with the data they are made of. Every
// build makes a new entry; nothing is looked up, reused or removed, and the
// entries live until the cache is emptied with its physics system. A
// collision's handle only refers to an entry's shape and never deletes it.
//
// Only the commit task (through the shape rebuild) and the physics system's
// destructor touch the cache, never at once; it takes no lock.
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

#include "cstl/array"
#include "cstl/vector"
#include "foundation/math/vector.h"
#include "foundation/shared_object.h"
#include "foundation/string.h"

namespace qx::core {
class CoreGeometry;
}

namespace qx::bullet {

// A convex hull over a geometry's vertices (Bullet keeps its own copy of the
// points).
class CachedConvex : public shared_object {
public:
    ~CachedConvex() override;  // deletes the shape, then the names go

    string name;
    string second_name;                  // stays empty
    Vector3 centroid;                    // mean of the vertices
    btConvexHullShape* shape = nullptr;  // owned
};

// A BVH triangle mesh over copies of a geometry's vertices and of its polygons
// cut into triangle fans.
class CachedMesh : public shared_object {
public:
    // Deletes the shape, then the mesh interface, then frees indices,
    // vertices, triangle materials, materials and the two names.
    ~CachedMesh() override;

    string name;
    string second_name;
    Vector3 centroid;                          // mean of the vertices
    array<string> materials;                   // the geometry's material names, in order
    array<unsigned short> triangle_materials;  // one material index per triangle
    array<float> vertices;                     // x, y, z per vertex
    array<int> indices;                        // three vertex indices per triangle
    btTriangleIndexVertexArray* mesh_interface =
        nullptr;                              // owned; Bullet's view of vertices and indices
    btBvhTriangleMeshShape* shape = nullptr;  // owned; over mesh_interface
};

class ShapeCache {
public:
    ShapeCache() = default;
    ShapeCache(const ShapeCache&) = delete;
    ShapeCache& operator=(const ShapeCache&) = delete;
    ~ShapeCache() { Clear(); }

    // A new hull entry over the geometry's vertices, appended to `convexes`
    // and returned without a reference of its own. Null, after the error line
    // "No geometry data in '<geometry name>' to build collision shape", when
    // the geometry has no vertex or memory runs out; the cache then keeps no
    // entry. geometry must not be null.
    CachedConvex* BuildConvex(core::CoreGeometry* geometry, const string& name);

    // A new mesh entry, appended to `meshes` and returned without a reference
    // of its own. Null, after the same error line, when the geometry has no
    // vertex, no polygon, no polygon of three or more corners, more triangles
    // than Bullet's quantised tree can number (2^21), a polygon of three or
    // more corners without a corner list or with a corner past the vertices,
    // or memory runs out; the cache then keeps no entry. geometry must not be
    // null.
    CachedMesh* BuildMesh(core::CoreGeometry* geometry, const string& name,
                          const string& second_name);

    // Releases every entry, meshes first, then hulls, which deletes their
    // shapes. The physics system does this once its world is gone.
    void Clear();

    // In order of creation; each list holds the one reference to each entry.
    shared_vector<CachedConvex*> convexes;
    shared_vector<CachedMesh*> meshes;
};

}  // namespace qx::bullet
