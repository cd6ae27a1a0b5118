#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cstl/support/allocation_failure.h"
#include "physics/support/shape_test_support.h"
#include "plugins/physics/shape_cache.h"

namespace {

using physics_test::CapturedLog;
using qx::u32;
using qx::Vector3;
using qx::bullet::CachedConvex;
using qx::bullet::CachedMesh;
using qx::bullet::ShapeCache;
using qx::shape_test::geometry_fixture;
using qx::shape_test::test_polygon;

const qx::string no_name;

std::vector<int> indices_of(const CachedMesh& mesh) {
    return {mesh.indices.begin(), mesh.indices.end()};
}
std::vector<unsigned short> materials_of(const CachedMesh& mesh) {
    return {mesh.triangle_materials.begin(), mesh.triangle_materials.end()};
}

// EXPECT_FLOAT_EQ allows four units in the last place, a relative tolerance, so an expected 0
// leaves practically no slack.
void expect_vector(const Vector3& actual, const Vector3& expected) {
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);
}

// Corner numbers 0 to 4 are valid here. A case may leave some points unused; the mesh still keeps
// all five.
const std::vector<Vector3> five_points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 2, 1}};

// A polygon is written as its material followed by its corner numbers. The expected triangles are
// a flat list, three corners for each element of materials.
struct fan_case {
    const char* label;
    std::vector<test_polygon> polygons;
    std::vector<int> triangles;
    std::vector<unsigned short> materials;
};

// A fan keeps the first corner and joins it to each following pair, so n corners give n - 2
// triangles. The quad {4, 2, 0, 3} becomes 4, 2, 0 and 4, 0, 3, and both carry material 3.
TEST(ShapeCacheMesh, CutsEveryPolygonIntoAFanThatKeepsItsMaterial) {
    // Polygons with fewer than three corners must add neither triangle nor material. In the third
    // case, material 7 of the two-corner polygon has to vanish; if it stayed, the list would be 1,
    // 7, 2 and the second triangle would get the wrong material.
    const fan_case cases[] = {
        {"quad", {{3, {4, 2, 0, 3}}}, {4, 2, 0, 4, 0, 3}, {3, 3}},
        {"pentagon", {{1, {0, 1, 2, 3, 4}}}, {0, 1, 2, 0, 2, 3, 0, 3, 4}, {1, 1, 1}},
        {"two-corner polygon between triangles",
         {{1, {0, 1, 2}}, {7, {2, 3}}, {2, {1, 2, 3}}},
         {0, 1, 2, 1, 2, 3},
         {1, 2}},
        {"empty polygon first", {{9, {}}, {4, {3, 1, 0}}}, {3, 1, 0}, {4}},
    };
    for (const fan_case& c : cases) {
        SCOPED_TRACE(c.label);
        geometry_fixture geometry("fan", five_points, c.polygons);
        ShapeCache cache;
        CachedMesh* mesh = cache.BuildMesh(geometry.get(), no_name, no_name);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(indices_of(*mesh), c.triangles);
        EXPECT_EQ(materials_of(*mesh), c.materials);

        // Bullet sees the same triangles.
        ASSERT_NE(mesh->mesh_interface, nullptr);
        ASSERT_EQ(mesh->mesh_interface->getNumSubParts(), 1);
        const btIndexedMesh& view = mesh->mesh_interface->getIndexedMeshArray()[0];
        // There is one material per triangle, so the length of that list is also the triangle
        // count.
        EXPECT_EQ(view.m_numTriangles, static_cast<int>(c.materials.size()));
        EXPECT_EQ(view.m_numVertices, 5);
        // Strides are in bytes: three 4-byte indices per triangle, and on the next line three
        // floats per vertex, with no padding in either.
        EXPECT_EQ(view.m_triangleIndexStride, 12);
        EXPECT_EQ(view.m_vertexStride, 12);
    }
}

TEST(ShapeCacheMesh, KeepsCopiesOfVerticesNamesAndMaterials) {
    geometry_fixture geometry("tetra", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}},
                              {{0, {0, 1, 2}}, {2, {0, 2, 3, 1}}}, {"stone", "wood", "glass"});
    ShapeCache cache;
    CachedMesh* mesh = cache.BuildMesh(geometry.get(), "first", "second");
    ASSERT_NE(mesh, nullptr);

    EXPECT_EQ(qx::shape_test::text_of(mesh->name), "first");
    EXPECT_EQ(qx::shape_test::text_of(mesh->second_name), "second");
    // Each axis sums to 2 over four vertices, hence 0.5.
    expect_vector(mesh->centroid, {0.5f, 0.5f, 0.5f});
    EXPECT_EQ(std::vector<float>(mesh->vertices.begin(), mesh->vertices.end()),
              (std::vector<float>{0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2}));
    // No polygon uses material 1, yet "wood" keeps its place; without it "glass" would move from 2
    // to 1 and no longer match the polygon's number.
    ASSERT_EQ(mesh->materials.count, 3u);
    EXPECT_EQ(qx::shape_test::text_of(mesh->materials[0]), "stone");
    EXPECT_EQ(qx::shape_test::text_of(mesh->materials[1]), "wood");
    EXPECT_EQ(qx::shape_test::text_of(mesh->materials[2]), "glass");
    // The second polygon has four corners, so its material 2 appears twice.
    EXPECT_EQ(materials_of(*mesh), (std::vector<unsigned short>{0, 2, 2}));
}

TEST(ShapeCacheMesh, TheShapeReadsTheEntrysDataNotTheHostGeometry) {
    ShapeCache cache;
    CachedMesh* mesh = nullptr;
    {
        geometry_fixture geometry("ground", {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}},
                                  {{0, {0, 1, 2, 3}}});
        mesh = cache.BuildMesh(geometry.get(), no_name, no_name);
        ASSERT_NE(mesh, nullptr);
        for (Vector3& v : geometry.get()->vertices) v = {100, 100, 100};
    }  // the host geometry and its corner lists are gone
    const btIndexedMesh& view = mesh->mesh_interface->getIndexedMeshArray()[0];
    EXPECT_EQ(static_cast<const void*>(view.m_vertexBase),
              static_cast<const void*>(mesh->vertices.data));
    EXPECT_EQ(static_cast<const void*>(view.m_triangleIndexBase),
              static_cast<const void*>(mesh->indices.data));
    ASSERT_NE(mesh->shape, nullptr);
    EXPECT_EQ(mesh->shape->getMeshInterface(), mesh->mesh_interface);

    btVector3 low, high;
    btTransform identity;
    identity.setIdentity();
    mesh->shape->getAabb(identity, low, high);
    EXPECT_NEAR(low.x(), -5, 0.1);
    EXPECT_NEAR(high.z(), 5, 0.1);
    EXPECT_NEAR(high.y(), 0, 0.1);
}

TEST(ShapeCacheConvex, TheHullHoldsEveryPointOfTheGeometry) {
    const std::vector<Vector3> corners = qx::shape_test::unit_cube_corners();
    geometry_fixture geometry("box", corners);
    ShapeCache cache;
    CachedConvex* hull = cache.BuildConvex(geometry.get(), "hull");
    ASSERT_NE(hull, nullptr);
    ASSERT_NE(hull->shape, nullptr);
    EXPECT_EQ(qx::shape_test::text_of(hull->name), "hull");
    // A hull is given one name only; the second has null text, not an empty string.
    EXPECT_EQ(hull->second_name.text(), nullptr);
    expect_vector(hull->centroid, {0, 0, 0});

    ASSERT_EQ(hull->shape->getNumPoints(), 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // Exact equality, index by index: the hull must hold the corners unchanged and in the
        // geometry's order.
        const btVector3& point = hull->shape->getUnscaledPoints()[i];
        EXPECT_EQ(point.x(), corners[i].x);
        EXPECT_EQ(point.y(), corners[i].y);
        EXPECT_EQ(point.z(), corners[i].z);
    }
}

// The box's centroid of 0 would pass with any divisor. This lopsided shape tells the mean, 2 / 4 =
// 0.5, from the middle of its bounds, which is 1.
TEST(ShapeCacheConvex, TheCentroidIsTheMeanOfTheVertices) {
    geometry_fixture geometry("tetra", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}});
    ShapeCache cache;
    CachedConvex* hull = cache.BuildConvex(geometry.get(), no_name);
    ASSERT_NE(hull, nullptr);
    expect_vector(hull->centroid, {0.5f, 0.5f, 0.5f});
}

TEST(ShapeCache, EveryBuildMakesANewEntryAndKeepsTheEarlierOnes) {
    geometry_fixture geometry("box", qx::shape_test::unit_cube_corners(), {{0, {0, 1, 3, 2}}});
    ShapeCache cache;
    CachedConvex* first_hull = cache.BuildConvex(geometry.get(), no_name);
    CachedConvex* second_hull = cache.BuildConvex(geometry.get(), no_name);
    CachedMesh* first_mesh = cache.BuildMesh(geometry.get(), no_name, no_name);
    CachedMesh* second_mesh = cache.BuildMesh(geometry.get(), no_name, no_name);
    // The checks below dereference these pointers, so a null must end the test here.
    ASSERT_TRUE(first_hull && second_hull && first_mesh && second_mesh);

    EXPECT_NE(first_hull, second_hull);
    EXPECT_NE(first_hull->shape, second_hull->shape);
    EXPECT_NE(first_mesh->shape, second_mesh->shape);
    ASSERT_EQ(cache.convexes.size(), 2u);
    ASSERT_EQ(cache.meshes.size(), 2u);
    // New entries go to the end of their list, in build order.
    EXPECT_EQ(cache.convexes[0], first_hull);
    EXPECT_EQ(cache.convexes[1], second_hull);
    EXPECT_EQ(cache.meshes[0], first_mesh);
    EXPECT_EQ(cache.meshes[1], second_mesh);
    // The lists hold the only reference: the builders hand entries out without one.
    for (auto* entry : cache.convexes) EXPECT_EQ(entry->reference_count.load(), 1u);
    for (auto* entry : cache.meshes) EXPECT_EQ(entry->reference_count.load(), 1u);
}

// ---------------------------------------------------------------------------
// Refusals

struct refusal_case {
    const char* label;
    bool mesh;  // else a hull
    std::vector<Vector3> vertices;
    std::vector<test_polygon> polygons;
    bool first_corner_list_null = false;
};

// `triangles` triangles (at least 1) on the first three vertices, cheaply:
// fans of 255 corners (253 triangles each), then one smaller fan.
std::vector<test_polygon> fans_of(u32 triangles) {
    std::vector<u32> fan(255);
    for (u32 i = 0; i < fan.size(); ++i) fan[i] = i % 3;
    const u32 full_fans = (triangles - 1) / 253;
    std::vector<test_polygon> polygons(full_fans, test_polygon{0, fan});
    fan.resize(triangles - 253 * full_fans + 2);
    polygons.push_back({0, fan});
    return polygons;
}

TEST(ShapeCacheRefusal, GeometryWithoutDataGivesNoEntryAndTheErrorLine) {
    const refusal_case cases[] = {
        {"mesh with polygons but no vertices", true, {}, {{0, {0, 1, 2}}}},
        {"mesh with vertices but no polygons", true, five_points, {}},
        {"mesh whose polygons all have fewer than three corners",
         true,
         five_points,
         {{0, {0, 1}}, {0, {2}}, {0, {}}}},
        // A hull without points would collide as a small phantom sphere.
        {"hull without vertices", false, {}, {{0, {0, 1, 2}}}},
        // The mesh shape would read its vertices past their end.
        {"mesh with a corner equal to the vertex count",
         true,
         five_points,
         {{0, {0, 1, 2}}, {0, {1, 2, 5}}}},
        {"mesh with a corner at 1,000,000,000", true, five_points, {{0, {0, 1'000'000'000, 2}}}},
        {"mesh with a corner at 0xFFFFFFFF", true, five_points, {{0, {0, 1, 2, 0xFFFFFFFFu}}}},
        {"mesh with a triangle without its corner list",
         true,
         five_points,
         {{0, {0, 1, 2}}, {0, {1, 2, 3}}},
         true},
        // Bullet's quantised tree numbers at most 2^21 triangles.
        {"mesh of 2^21 + 1 triangles", true, five_points, fans_of((1u << 21) + 1)},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.label);
        geometry_fixture geometry(c.label, c.vertices, c.polygons);
        if (c.first_corner_list_null) geometry.get()->polygons[0].binding = nullptr;
        ShapeCache cache;
        CapturedLog log;
        if (c.mesh) {
            EXPECT_EQ(cache.BuildMesh(geometry.get(), no_name, no_name), nullptr);
        } else {
            EXPECT_EQ(cache.BuildConvex(geometry.get(), no_name), nullptr);
        }
        EXPECT_EQ(log.Lines(),
                  std::vector<CapturedLog::Line>{qx::shape_test::no_geometry_line(c.label)});
        EXPECT_EQ(cache.meshes.size(), 0u);
        EXPECT_EQ(cache.convexes.size(), 0u);
    }
}

TEST(ShapeCacheMesh, AMeshOfAsManyTrianglesAsBulletsTreeCanNumberIsBuilt) {
    geometry_fixture geometry("2^21 triangles", five_points, fans_of(1u << 21));
    ShapeCache cache;
    const CachedMesh* entry = cache.BuildMesh(geometry.get(), no_name, no_name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->triangle_materials.count, 1u << 21);
    EXPECT_EQ(entry->mesh_interface->getIndexedMeshArray()[0].m_numTriangles, 1 << 21);
}

// ---------------------------------------------------------------------------
// Allocation failures

// Builds one entry from the geometry; true when the cache made it.
using builder = std::function<bool(ShapeCache&, qx::core::CoreGeometry*)>;

// Passes a real name, as build_mesh does, so that any allocation made to keep it is among those
// refused.
const builder build_hull = [](ShapeCache& cache, qx::core::CoreGeometry* geometry) {
    return cache.BuildConvex(geometry, "hull") != nullptr;
};
const builder build_mesh = [](ShapeCache& cache, qx::core::CoreGeometry* geometry) {
    return cache.BuildMesh(geometry, "mesh", "second") != nullptr;
};

u32 entries(const ShapeCache& cache) { return cache.convexes.size() + cache.meshes.size(); }

// Each engine-heap allocation of a build is refused in turn. A build either
// succeeds or makes no entry, logs the error line and writes nowhere it should
// not (the sanitizer runs check the last part).
TEST(ShapeCacheAllocation, EachRefusedHeapAllocationGivesNoEntryOrAWholeOne) {
    geometry_fixture geometry("faulty", qx::shape_test::unit_cube_corners(),
                              {{0, {0, 1, 3, 2}}, {1, {4, 5, 7, 6}}}, {"a", "b"});
    for (const auto& [label, build] :
         {std::pair{"hull", build_hull}, std::pair{"mesh", build_mesh}}) {
        SCOPED_TRACE(label);
        int refusals_that_failed_the_build = 0;
        for (int n = 0;; ++n) {
            SCOPED_TRACE(n);
            ShapeCache cache;
            qx::test::assertion_capture assertions;
            CapturedLog log;
            bool made = false;
            bool refused = false;
            {
                qx::shape_test::refuse_one_allocation heap(n);
                made = build(cache, geometry.get());
                refused = heap.refused();
            }
            if (!refused) {
                EXPECT_TRUE(made);  // past the last allocation: the build works
                break;
            }
            if (made) {
                EXPECT_EQ(entries(cache), 1u);
                continue;
            }
            ++refusals_that_failed_the_build;
            EXPECT_EQ(entries(cache), 0u);
            ASSERT_FALSE(log.Lines().empty());
            EXPECT_EQ(log.Lines().back(), qx::shape_test::no_geometry_line("faulty"));
        }
        EXPECT_GT(refusals_that_failed_the_build, 0);
    }
}

TEST(ShapeCacheAllocation, AShapeBulletCannotAllocateGivesNoEntryAndTheErrorLine) {
    geometry_fixture geometry("faulty", qx::shape_test::unit_cube_corners(), {{0, {0, 1, 3, 2}}});
    const struct {
        const char* label;
        std::size_t block;
        const builder& build;
    } cases[] = {
        {"hull shape", sizeof(btConvexHullShape), build_hull},
        {"mesh interface", sizeof(btTriangleIndexVertexArray), build_mesh},
        {"mesh shape", sizeof(btBvhTriangleMeshShape), build_mesh},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        qx::shape_test::bullet_aligned_heap bullet_heap;
        CapturedLog log;
        ShapeCache cache;
        bullet_heap.refuse_blocks_of(c.block);
        EXPECT_FALSE(c.build(cache, geometry.get()));
        EXPECT_EQ(entries(cache), 0u);
        EXPECT_EQ(bullet_heap.blocks_in_use(), 0);
        EXPECT_EQ(log.Lines(),
                  std::vector<CapturedLog::Line>{qx::shape_test::no_geometry_line("faulty")});
    }
}

// ---------------------------------------------------------------------------
// Release

TEST(ShapeCache, EmptyingTheCacheFreesEveryBulletObjectOfItsEntries) {
    geometry_fixture geometry("box", qx::shape_test::unit_cube_corners(),
                              {{0, {0, 1, 3, 2}}, {0, {4, 5, 7, 6}}});
    qx::shape_test::bullet_aligned_heap bullet_heap;
    {
        ShapeCache cache;
        ASSERT_NE(cache.BuildConvex(geometry.get(), no_name), nullptr);
        ASSERT_NE(cache.BuildMesh(geometry.get(), no_name, no_name), nullptr);
        EXPECT_GT(bullet_heap.blocks_in_use(), 0);
        cache.Clear();
        EXPECT_EQ(bullet_heap.blocks_in_use(), 0);
        EXPECT_EQ(entries(cache), 0u);

        ASSERT_NE(cache.BuildMesh(geometry.get(), no_name, no_name), nullptr);
        EXPECT_GT(bullet_heap.blocks_in_use(), 0);
    }  // the destructor empties it too
    EXPECT_EQ(bullet_heap.blocks_in_use(), 0);
}

}  // namespace
