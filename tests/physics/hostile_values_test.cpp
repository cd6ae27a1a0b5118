// Values a buggy or malicious host may hand the physics system: poses,
// meshes, hulls and sizes that are not finite, out of range or absurd, frame
// steps that Bullet's clock cannot take, and velocities, forces, coefficients,
// gravity and joint limits that are not finite. Each is given to a world
// beside a healthy box and ball: nothing crashes or hangs (a watchdog ends a
// case that does), the healthy bodies come to rest on the ground where a ray
// finds them, and the refused value leaves the one line that names it.
#include <BulletDynamics/ConstraintSolver/btGeneric6DofConstraint.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/joint.h"
#include "physics/support/shape_test_support.h"
#include "physics/support/watchdog.h"
#include "physics/support/world_test_support.h"

namespace world_test {
namespace {

using qx::host::SceneNode;
using qx::shape_test::geometry_fixture;
using qx::shape_test::test_polygon;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr qx::i32 int32_min = std::numeric_limits<qx::i32>::min();
constexpr qx::i32 int32_max = std::numeric_limits<qx::i32>::max();

// Every case's hostile node is the fourth node made: after the ground and the
// two healthy bodies.
constexpr const char* hostile_name = "hostile";
// Uids count from 1 and host.nodes from 0, so the cases reach this node as nodes[hostile_uid - 1].
// A node added to Run ahead of c.make would shift the number and break both the lookups and the
// expected lines.
constexpr u32 hostile_uid = 4;

// The text with %1 replaced by the node's name and %2 by its uid.
std::string AboutNode(const std::string& text, const std::string& name, u32 uid) {
    // The text must hold %1 once and %2 once, in that order, because the middle piece is cut out
    // by subtraction. In "Joint on node '%1' (uid: %2) waits", %1 is at 15 and %2 at 25, so 25 -
    // 15 - 2 = 8 characters, "' (uid: ", are kept between the name and the number.
    const std::size_t name_at = text.find("%1");
    const std::size_t uid_at = text.find("%2");
    return "Bullet: " + text.substr(0, name_at) + name +
           text.substr(name_at + 2, uid_at - name_at - 2) + std::to_string(uid) +
           text.substr(uid_at + 2);
}
std::string AboutHostile(const std::string& text) {
    return AboutNode(text, hostile_name, hostile_uid);
}

// The lines that name the hostile node.
const CapturedLog::Line pose_refused{"warn",
                                     AboutHostile("World transform of node '%1' (uid: %2) is not "
                                                  "finite; its rigid body waits for a finite one")};
// Expected where the pose and sizes are finite but the body as a whole is not, as with a box of
// infinite mass.
const CapturedLog::Line bounds_refused{
    "warn",
    AboutHostile(
        "Rigid body on node '%1' (uid: %2) is kept out of the world: its bounds are not finite")};
// Covers sizes after placement too: a unit box whose local matrix scales it to 1e12 is expected to
// leave this same line.
const CapturedLog::Line collision_left_out{
    "warn",
    AboutHostile(
        "A collision on node '%1' (uid: %2) is left out of its body: its size is not finite or "
        "exceeds 1000000 across")};
const CapturedLog::Line reset_refused{
    "warn",
    AboutHostile(
        "World transform given to the rigid body on node '%1' (uid: %2) is not finite; the body "
        "stays where it is")};
// Built from the name of the mesh, not of the node, so the string has to stay the same as the one
// Geometry gives its fixtures.
const CapturedLog::Line mesh_refused = qx::shape_test::no_geometry_line("hostile mesh");
const CapturedLog::Line joint_waits{
    "warn", AboutHostile("Joint on node '%1' (uid: %2) waits for finite values at its ends")};
// The lines that name the node that the hostile node's joint is connected to,
// the fifth node made.
const CapturedLog::Line anchor_pose_refused{
    "warn",
    AboutNode("World transform of node '%1' (uid: %2) is not finite; its rigid body waits for a "
              "finite one",
              "anchor", 5)};
const CapturedLog::Line anchor_bounds_refused{
    "warn",
    AboutNode(
        "Rigid body on node '%1' (uid: %2) is kept out of the world: its bounds are not finite",
        "anchor", 5)};

// Only debug lines are dropped; a line of another level counts. Run compares the result with the
// case's list as whole vectors, so order and repeats matter: a warning logged once per frame fails
// a case that lists it once.
std::vector<CapturedLog::Line> WarningsAndErrors(const World& host) {
    std::vector<CapturedLog::Line> lines;
    for (const CapturedLog::Line& line : host.Lines()) {
        if (line.level != "debug") lines.push_back(line);
    }
    return lines;
}

// Only the diagonal and m13 take the value. The other elements stay those of a translation to (0,
// 1, 8), HostileNode's default position, so a finiteness check that reads just some of the matrix
// can miss it.
qx::Matrix4 MatrixFilledWith(float value) {
    qx::Matrix4 matrix = qx::Matrix4::TranslationMatrix({0, 1, 8});
    matrix.m00 = matrix.m11 = matrix.m22 = matrix.m13 = value;
    return matrix;
}

// Geometries made by a case; they outlive the world that reads them.
using Geometries = std::vector<std::unique_ptr<geometry_fixture>>;

qx::core::CoreGeometry* Geometry(Geometries& geometries, const std::vector<Vector3>& vertices,
                                 const std::vector<test_polygon>& polygons = {}) {
    // The fixture sits behind a unique_ptr, so the pointer handed out stays valid when a later
    // push_back makes the vector grow. It is good for as long as the Geometries list lives.
    geometries.push_back(std::make_unique<geometry_fixture>("hostile mesh", vertices, polygons));
    return geometries.back()->get();
}

// A floor tile of two triangles 4 across, at y = 0.
const std::vector<Vector3> tile = {{-2, 0, -2}, {2, 0, -2}, {2, 0, 2}, {-2, 0, 2}};

// The tile has four vertices, so valid corners are 0 to 3. Nothing is checked here, which lets a
// case pass corners beyond them.
qx::core::CoreGeometry* Tile(Geometries& geometries, const std::vector<qx::u32>& corners) {
    return Geometry(geometries, tile, {{0, corners}});
}

// The eight corners of a cube `size` across, centred on the origin, and one
// odd point.
qx::core::CoreGeometry* Cube(Geometries& geometries, float size, const Vector3& odd_point = {}) {
    // The odd point becomes the ninth vertex, index 8, and is not scaled by `size`. The one
    // polygon uses corners 0, 1 and 2 only, so the odd point is reachable through the vertex list
    // but not through the polygon.
    std::vector<Vector3> corners = qx::shape_test::unit_cube_corners();
    for (Vector3& corner : corners) corner = {corner.x * size, corner.y * size, corner.z * size};
    corners.push_back(odd_point);
    return Geometry(geometries, corners, {{0, {0, 1, 2}}});
}

// `name` is a borrowed pointer, so its string must outlive the run. `then` may be null, and Run
// skips it in that case; `make` is called without a check, so a case with nothing to make still
// needs an empty function.
struct HostileCase {
    const char* name;
    // Makes the hostile node and what it holds, reported before the first
    // commit.
    std::function<void(World&, Geometries&)> make;
    // Runs after the first commit (hostile frames or operations), if given.
    std::function<void(World&)> then;
    std::vector<CapturedLog::Line> lines;  // every warning and error it logs
};

// Has to be the first node a case's `make` creates, or it does not get hostile_uid. The default
// position is 8 m along z from the healthy bodies, so a well-behaved hostile body does not touch
// them.
SceneNode* HostileNode(World& host, const Vector3& position = {0, 1, 8},
                       const Vector3& rotation = {}) {
    return host.Node(hostile_name, position, rotation);
}

// The body goes on before the collision, and the cases that cast components[1] to RigidBody depend
// on that order: the cast is static, so another component in that slot would go unnoticed.
void Make(World& host, SceneNode* node, RigidBodyType type, qx::core::Collision* collision) {
    host.Body(node, type);
    host.Attach(node, collision);
}

// A dynamic box on the hostile node, on a spherical joint to the node
// "anchor" at `anchor_at`, which has a box body of `anchor_mass` when that is
// given.
void JointedBox(World& host, const Vector3& anchor_at, const qx::core::Collision* anchor_shape,
                const Vector3& pivot = {0, 1, 0});

qx::core::BoxCollision* Box(const Vector3& size, float mass = 1.0f) {
    auto* box = new qx::core::BoxCollision();
    box->size = size;
    box->mass = mass;
    return box;
}
qx::core::SphereCollision* Sphere(float radius) {
    auto* sphere = new qx::core::SphereCollision();
    sphere->radius = radius;
    return sphere;
}
qx::core::MeshCollision* Mesh(qx::core::CoreGeometry* geometry) {
    auto* mesh = new qx::core::MeshCollision();
    mesh->geometry = geometry;
    return mesh;
}
qx::core::ConvexCollision* Hull(qx::core::CoreGeometry* geometry) {
    auto* hull = new qx::core::ConvexCollision();
    hull->geometry = geometry;
    return hull;
}

void JointedBox(World& host, const Vector3& anchor_at, const qx::core::Collision* anchor_shape,
                const Vector3& pivot) {
    // The hostile node is made before the anchor so that they get uids 4 and 5, the numbers in the
    // expected lines. With the default pivot, the box at (0, 1, 8) holds the joint at (0, 2, 8),
    // which is where the finite cases put the anchor, so both ends start out together.
    SceneNode* node = HostileNode(host);
    Make(host, node, RigidBodyType::Dynamic, Box({1, 1, 1}));
    SceneNode* anchor = host.Node("anchor", anchor_at);
    // A null shape gives a node with no body at all, not a body without a shape. The joint then
    // depends on the node's pose alone, and only the joint's own line is expected for a bad one.
    if (anchor_shape) {
        host.Body(anchor, RigidBodyType::Static);
        host.Attach(anchor, const_cast<qx::core::Collision*>(anchor_shape));
    }
    // Attached last, once both ends exist, so the joint names a complete anchor by the time of the
    // first commit.
    auto* joint = new qx::core::SphericalJoint();
    joint->pivot_a = pivot;
    joint->connected = anchor;
    host.Attach(node, joint);
}

// One hostile body or value at a time, beside a healthy box and ball that
// fall 2.5 m onto the ground: 100 frames are enough for them to settle, and
// too few if a hostile step holds the world still for more than a few.
class HostileWorld : public ::testing::TestWithParam<u32> {
protected:
    // `check`, if given, looks at the world once the healthy bodies are at
    // rest.
    void Run(const HostileCase& c, const std::function<void(World&)>& check = nullptr) {
        SCOPED_TRACE(c.name);
        // Declared before the geometries and the world, and so destroyed after them: the world
        // goes first, then the meshes it reads, then the watchdog. Swapping the geometries and the
        // world would free meshes that a living world still points to.
        const physics_test::Watchdog watchdog(c.name, std::chrono::seconds(120));
        Geometries geometries;
        World host(GetParam());
        // The ground and the two healthy nodes take uids 1 to 3. Their order is free to change,
        // but their number is not, since the hostile node must come fourth.
        host.Ground(40.0f);
        SceneNode* box = host.Node("healthy box", {-2, 3, 0});
        qx::core::RigidBody* box_body = host.Body(box);
        host.Box(box);
        SceneNode* ball = host.Node("healthy ball", {2, 3, 0});
        qx::core::RigidBody* ball_body = host.Body(ball);
        host.Sphere(ball, 0.5f);
        c.make(host, geometries);
        // A step of zero commits the bodies without advancing time, so `then` meets a world where
        // the hostile body has been accepted or refused but the healthy ones are still at their
        // starting height.
        host.Frame({0, 0});
        if (c.then) c.then(host);

        host.Frames(100);

        ExpectAtRest(host, box, box_body, {-2, 0.5f, 0});
        ExpectAtRest(host, ball, ball_body, {2, 0.5f, 0});
        // Checked after all the frames, so lines logged late or over and over are seen as well as
        // those of the first commit. An empty list asserts silence.
        EXPECT_EQ(WarningsAndErrors(host), c.lines);
        if (check) check(host);
    }

    // Both healthy bodies are 1 across, so they rest with their centres at y = 0.5. NaN cannot
    // slip through: a comparison with NaN is false, so a poisoned position or velocity fails these
    // checks.
    static void ExpectAtRest(World& host, SceneNode* node, qx::core::RigidBody* body,
                             const Vector3& rest) {
        SCOPED_TRACE(node->name.text());
        const Vector3 at = host.Position(node);
        EXPECT_NEAR(at.x, rest.x, 0.02f);
        EXPECT_NEAR(at.y, rest.y, 0.02f);
        EXPECT_NEAR(at.z, rest.z, 0.02f);
        const Vector3 velocity = host.physics().GetLinearVelocity(body);
        EXPECT_LT(std::abs(velocity.x) + std::abs(velocity.y) + std::abs(velocity.z), 0.05f);
        qx::core::PhysicTrace trace;
        // The ray starts at y = 10 and runs 20 down, to y = -10, so it crosses the body and the
        // ground. It must meet this node first, at its top, 0.5 + 0.5 = 1; a stray hostile shape
        // above the body, or a body missing from the ray query, shows up here. A miss leaves only
        // this function, and Run goes on to its other checks.
        ASSERT_TRUE(host.physics().Raycast({rest.x, 10, rest.z}, {0, -1, 0}, trace, 0xFF, 20.0f));
        EXPECT_EQ(trace.node, node);
        EXPECT_NEAR(trace.position.y, rest.y + 0.5f, 0.03f);
    }
};

TEST_P(HostileWorld, PosesThatAreNotFiniteKeepTheirBodyOutOfTheWorld) {
    // The expected lines tell three outcomes apart: a bad pose or mass keeps a body out, a bad
    // reset leaves the body where it was, and a bad joint end makes the joint wait while the box
    // it belongs to is still simulated.
    const HostileCase cases[] = {
        {"static box at a NaN position",
         [](World& host, Geometries&) {
             Make(host, HostileNode(host, {nan, 1, 8}), RigidBodyType::Static, Box({1, 1, 1}));
         },
         nullptr,
         {pose_refused}},
        {"static box with an infinite rotation",
         [](World& host, Geometries&) {
             Make(host, HostileNode(host, {0, 1, 8}, {inf, 0, 0}), RigidBodyType::Static,
                  Box({1, 1, 1}));
         },
         nullptr,
         {pose_refused}},
        {"dynamic ball at an infinite position",
         [](World& host, Geometries&) {
             Make(host, HostileNode(host, {inf, 1, 8}), RigidBodyType::Dynamic, Sphere(0.5f));
         },
         nullptr,
         {pose_refused}},
        {"kinematic box whose node turns NaN for a while",
         [](World& host, Geometries&) {
             Make(host, HostileNode(host), RigidBodyType::Kinematic, Box({1, 1, 1}));
         },
         [](World& host) {
             const SceneNode* node = host.nodes[hostile_uid - 1].get();
             // Writes straight into the world matrix that the node's transform index selects, with
             // no setter in between. The reference is held across the 30 frames, so the storage
             // must not move in the meantime.
             qx::Matrix4& world = host.transforms.worlds[node->GetTransform()->index];
             const qx::Matrix4 finite = world;
             world = MatrixFilledWith(nan);
             // The matrix is NaN for 30 frames in a row, yet the case lists one line, so the
             // warning must come once and not per frame. The finite matrix is then put back before
             // Run's own 100 frames.
             host.Frames(30);
             world = finite;
         },
         {pose_refused}},
        {"dynamic box reset to a NaN world matrix",
         [](World& host, Geometries&) {
             Make(host, HostileNode(host), RigidBodyType::Dynamic, Box({1, 1, 1}));
         },
         [](World& host) {
             auto* body =
                 static_cast<qx::core::RigidBody*>(host.nodes[hostile_uid - 1]->components[1]);
             // The body already exists by now, so this takes a different route from a bad starting
             // pose, and the refusal has its own line.
             host.physics().ResetWorldTransform(body, MatrixFilledWith(nan));
         },
         {reset_refused}},
        {"joint to a bodiless node at a NaN position",
         [](World& host, Geometries&) {
             JointedBox(host, {nan, 2, 8}, nullptr);
         },
         nullptr,
         {joint_waits}},
        {"joint to a body at a NaN position",
         [](World& host, Geometries&) {
             // Two lines in a fixed order: the anchor's body is refused first, then the joint that
             // needs it reports that it waits.
             JointedBox(host, {nan, 2, 8}, Box({1, 1, 1}));
         },
         nullptr,
         {anchor_pose_refused, joint_waits}},
        {"joint to a body of infinite mass",
         [](World& host, Geometries&) {
             // The anchor's pose is finite here, so its refusal is the bounds line and not the
             // pose line. The joint waits all the same.
             JointedBox(host, {0, 2, 8}, Box({1, 1, 1}, inf));
         },
         nullptr,
         {anchor_bounds_refused, joint_waits}},
        {"joint with a NaN pivot",
         [](World& host, Geometries&) {
             JointedBox(host, {0, 2, 8}, Box({1, 1, 1}), {0, nan, 0});
         },
         nullptr,
         {joint_waits}},
        // Finite extremes are Bullet's to handle, as it does.
        {"static box at 1e30",
         [](World& host, Geometries&) {
             Make(host, HostileNode(host, {1e30f, 1e30f, 1e30f}), RigidBodyType::Static,
                  Box({1, 1, 1}));
         },
         nullptr,
         {}},
        {"dynamic ball launched upwards at 1e30 m/s",
         [](World& host, Geometries&) {
             Make(host, HostileNode(host, {0, 1, 8}), RigidBodyType::Dynamic, Sphere(0.5f));
         },
         [](World& host) {
             auto* body =
                 static_cast<qx::core::RigidBody*>(host.nodes[hostile_uid - 1]->components[1]);
             // The speed is finite, but its square, 1e60, is far beyond the largest float, about
             // 3.4e38, so arithmetic on an accepted value can still reach infinity. No line is
             // expected, and the healthy bodies must not be disturbed.
             host.physics().SetLinearVelocity(body, {0, 1e30f, 0});
         },
         {}},
    };
    for (const HostileCase& c : cases) Run(c);
}

TEST_P(HostileWorld, MeshesOutOfRangeOrNotFiniteGiveTheirBodyNoShape) {
    // More triangles than Bullet's quantised tree can number (2^21), made
    // cheaply: polygons of 255 corners on three vertices.
    const auto too_many_triangles = [](World& host, Geometries& geometries) {
        std::vector<qx::u32> fan(255);
        for (std::size_t i = 0; i < fan.size(); ++i) fan[i] = static_cast<qx::u32>(i % 3);
        // A fan of 255 corners makes 253 triangles. 2^21 / 253 rounds down to 8289, which gives
        // 2,097,117 triangles, 35 short of 2,097,152; the extra polygon brings it to 2,097,370.
        // The corners repeat 0, 1, 2, so all indices are valid and the count alone is out of
        // range.
        const std::vector<test_polygon> polygons((1u << 21) / 253 + 1, test_polygon{0, fan});
        Make(host, HostileNode(host, {0, 0, 8}), RigidBodyType::Static,
             Mesh(Geometry(geometries, tile, polygons)));
    };
    const auto mesh_of = [](std::vector<Vector3> vertices) {
        // The inner lambda is stored in the case and runs after this helper has returned, so it
        // captures the vertices by copy.
        return [vertices](World& host, Geometries& geometries) {
            Make(host, HostileNode(host, {0, 0, 8}), RigidBodyType::Static,
                 Mesh(Geometry(geometries, vertices, {{0, {0, 1, 2, 3}}})));
        };
    };
    const auto tile_with = [](std::vector<qx::u32> corners) {
        return [corners](World& host, Geometries& geometries) {
            Make(host, HostileNode(host, {0, 0, 8}), RigidBodyType::Static,
                 Mesh(Tile(geometries, corners)));
        };
    };
    // Two different refusals are expected. Bad corners and too many triangles give no geometry at
    // all, reported by the mesh's name; valid corners on bad vertices give a shape whose size is
    // refused, reported by the node. The last case spans -5e6 to 5e6, which is 1e7 against a limit
    // of 1e6.
    const HostileCase cases[] = {
        {"corner equal to the vertex count", tile_with({0, 1, 2, 4}), nullptr, {mesh_refused}},
        {"corner at 1,000,000,000", tile_with({0, 1'000'000'000, 2}), nullptr, {mesh_refused}},
        {"corner at 0xFFFFFFFF", tile_with({0xFFFFFFFFu, 1, 2}), nullptr, {mesh_refused}},
        {"three corners without a corner list",
         [](World& host, Geometries& geometries) {
             qx::core::CoreGeometry* geometry = Tile(geometries, {0, 1, 2});
             // Only the list is cleared, after the fixture has been built with three corners and
             // before the body sees it. Code that trusts the corner count would read through a
             // null pointer.
             geometry->polygons[0].binding = nullptr;
             Make(host, HostileNode(host, {0, 0, 8}), RigidBodyType::Static, Mesh(geometry));
         },
         nullptr,
         {mesh_refused}},
        {"more than 2^21 triangles", too_many_triangles, nullptr, {mesh_refused}},
        {"an infinite vertex",
         mesh_of({{-2, 0, -2}, {2, 0, -2}, {2, inf, 2}, {-2, 0, 2}}),
         nullptr,
         {collision_left_out}},
        {"a NaN vertex",
         mesh_of({{-2, 0, -2}, {nan, 0, -2}, {2, 0, 2}, {-2, 0, 2}}),
         nullptr,
         {collision_left_out}},
        {"vertices 1e7 apart",
         mesh_of({{-5e6f, 0, -2}, {5e6f, 0, -2}, {2, 0, 2}, {-2, 0, 2}}),
         nullptr,
         {collision_left_out}},
    };
    for (const HostileCase& c : cases) Run(c);
}

TEST_P(HostileWorld, HullsNotFiniteOrOfAbsurdSizeAreLeftOut) {
    const auto hull = [](float size, Vector3 odd_point) {
        return [size, odd_point](World& host, Geometries& geometries) {
            // The node is at the origin, among the healthy bodies, so a huge cube that was
            // accepted would enclose them and the ground and spoil their rest or the rays that
            // look for them.
            Make(host, HostileNode(host, {0, 0, 0}), RigidBodyType::Dynamic,
                 Hull(Cube(geometries, size, odd_point)));
        };
    };
    // The cube sizes break float arithmetic at different points. At 1e12 the volume, 1e36, still
    // fits below 3.4e38; at 1e15 the volume, 1e45, overflows; at 1e20 even a squared edge, 1e40,
    // does. All three must be stopped by the size limit before such sums matter.
    const HostileCase cases[] = {
        {"a NaN point", hull(1, {nan, 0, 0}), nullptr, {collision_left_out}},
        {"an infinite point", hull(1, {0, -inf, 0}), nullptr, {collision_left_out}},
        // Cubes around the whole scene.
        {"a cube 1e12 across", hull(1e12f, {}), nullptr, {collision_left_out}},
        {"a cube 1e15 across", hull(1e15f, {}), nullptr, {collision_left_out}},
        {"a cube 1e20 across", hull(1e20f, {}), nullptr, {collision_left_out}},
    };
    for (const HostileCase& c : cases) Run(c);
}

TEST_P(HostileWorld, SizesNotFiniteOrAbsurdLeaveTheirCollisionOut) {
    // Takes a function that makes the collision, not the collision itself, so the object is
    // created only when its case runs and belongs to that case's world alone.
    const auto body_with = [](std::function<qx::core::Collision*()> collision) {
        return [collision](World& host, Geometries&) {
            Make(host, HostileNode(host), RigidBodyType::Dynamic, collision());
        };
    };
    const HostileCase cases[] = {
        {"box of NaN size",
         body_with([] {
             return Box({1, nan, 1});
         }),
         nullptr,
         {collision_left_out}},
        {"box of infinite size",
         body_with([] {
             return Box({inf, 1, 1});
         }),
         nullptr,
         {collision_left_out}},
        {"box 1e12 across",
         body_with([] {
             return Box({1e12f, 1, 1});
         }),
         nullptr,
         {collision_left_out}},
        {"sphere of NaN radius",
         body_with([] { return Sphere(nan); }),
         nullptr,
         {collision_left_out}},
        {"sphere of infinite radius",
         body_with([] { return Sphere(inf); }),
         nullptr,
         {collision_left_out}},
        {"sphere of radius 1e12",
         body_with([] { return Sphere(1e12f); }),
         nullptr,
         {collision_left_out}},
        {"capsule of infinite length",
         body_with([] {
             // Only the length is set; the radius keeps its default, so the length alone is what
             // gets the capsule refused.
             auto* capsule = new qx::core::CapsuleCollision();
             capsule->length = inf;
             return capsule;
         }),
         nullptr,
         {collision_left_out}},
        {"box placed by a NaN matrix",
         body_with([] {
             qx::core::BoxCollision* box = Box({1, 1, 1});
             // The box's own size is finite and ordinary. Only its placement is bad, so a check of
             // `size` by itself would accept it.
             box->local = MatrixFilledWith(nan);
             return box;
         }),
         nullptr,
         {collision_left_out}},
        {"box scaled by its placement to 1e12 across",
         body_with([] {
             qx::core::BoxCollision* box = Box({1, 1, 1});
             // One element turns a 1 m box into one 1e12 long on x, which is why the limit has to
             // be applied to the placed size.
             box->local.m00 = 1e12f;
             return box;
         }),
         nullptr,
         {collision_left_out}},
        // Its centre of mass is not finite: the body stays out.
        {"box of infinite mass",
         body_with([] {
             // The size is fine, so the collision is not left out; the whole body is refused
             // instead, with the bounds line.
             return Box({1, 1, 1}, inf);
         }),
         nullptr,
         {bounds_refused}},
        // Zero and negative sizes are Bullet's to handle, as it does.
        {"box of zero size",
         body_with([] {
             return Box({0, 0, 0});
         }),
         nullptr,
         {}},
        {"box of negative size",
         body_with([] {
             return Box({-1, -1, -1});
         }),
         nullptr,
         {}},
    };
    for (const HostileCase& c : cases) Run(c);
}

TEST_P(HostileWorld, FrameStepsBelowZeroOrBeyondTheSubstepCountLeaveTheWorldRunning) {
    // These cases have no hostile node. What is hostile is the time given to Frame, and the
    // healthy bodies alone show whether the world still runs.
    const auto nothing = [](World&, Geometries&) {};
    const auto steps = [](qx::time_value step, int count) {
        return [step, count](World& host) {
            for (int i = 0; i < count; ++i) host.Frame(step);
        };
    };
    // A step that is remembered as a debt would fail here: thirty steps of -1 s owe 30 s, while
    // 100 frames of 1/60 s pay back under 1.7 s, so the bodies would never land. The integer
    // limits have traps of their own: INT32_MIN has no positive counterpart in 32 bits, and
    // INT32_MAX seconds overflow as soon as the nanoseconds, worth over 2 s, are carried into
    // them.
    const HostileCase cases[] = {
        {"one step of -1 s", nothing, steps({-1, 0}, 1), {}},
        {"thirty steps of -1 s", nothing, steps({-1, 0}, 30), {}},
        {"a step of INT32_MIN s", nothing, steps({int32_min, 0}, 1), {}},
        {"a step of INT32_MAX s", nothing, steps({int32_max, 0}, 1), {}},
        {"a step of INT32_MIN ns", nothing, steps({0, int32_min}, 1), {}},
        {"steps of INT32_MAX s and ns, twice", nothing, steps({int32_max, int32_max}, 2), {}},
        {"ten frames with a fixed step of 1e-30 s",
         nothing,
         [](World& host) {
             // A frame of 1/60 s divided into steps of 1e-30 s asks for about 1.7e28 substeps, far
             // more than an int can count. The usual fixed step is put back, and one more frame
             // run, before Run starts its 100.
             host.physics().PostFixedTimestep(1e-30f);
             host.Frames(11);
             host.physics().PostFixedTimestep(1.0f / 60.0f);
             host.Frame();
         },
         {}},
    };
    for (const HostileCase& c : cases) Run(c);
}

// --- operations and parameters ---------------------------------------------

// The line that names a value refused for the hostile body.
CapturedLog::Line Ignored(const std::string& what) {
    // `what` is joined on ahead of the placeholders, so it must not contain %1 or %2 itself.
    return {"warn",
            AboutHostile(what + " given to the rigid body on node '%1' (uid: %2) is not finite; "
                                "it is ignored")};
}
const CapturedLog::Line gravity_ignored{
    "warn", "Bullet: Gravity given to the physics world is not finite; it is ignored"};
const CapturedLog::Line limits_ignored{
    "warn", AboutHostile("Limits of the joint on node '%1' (uid: %2) that are not finite are "
                         "ignored; their axes keep their defaults")};

qx::core::RigidBody* HostileBody(const World& host) {
    // Looks the body up by type, so unlike components[1] it does not depend on the order in which
    // components were attached.
    return host.nodes[hostile_uid - 1]->GetComponent<qx::core::RigidBody>();
}

// A dynamic slab 2 across resting on the ground beside the healthy box,
// touching it once it has landed: what reaches the slab's values in Bullet
// reaches the box's through their contacts.
constexpr Vector3 slab_rest{-0.5f, 0.5f, 0};
// Returns the body before the first commit, so that a caller can still change the parameters it
// will be created from.
qx::core::RigidBody* Slab(World& host) {
    SceneNode* node = HostileNode(host, slab_rest);
    qx::core::RigidBody* body = host.Body(node);
    host.Attach(node, Box({2, 1, 1}));
    return body;
}

// Everything of the hostile body and the world that an operation could
// change, bit for bit.
std::vector<float> StateOf(const World& host, const qx::core::RigidBody* body) {
    const btRigidBody& bullet = World::BulletBody(body);
    std::vector<float> state;
    const auto add = [&state](const btVector3& v) {
        state.insert(state.end(), {v.x(), v.y(), v.z()});
    };
    const btTransform& pose = bullet.getWorldTransform();
    for (int row = 0; row < 3; ++row) add(pose.getBasis()[row]);
    add(pose.getOrigin());
    add(bullet.getLinearVelocity());
    add(bullet.getAngularVelocity());
    add(bullet.getTotalForce());
    add(bullet.getTotalTorque());
    add(host.bullet().getGravity());
    state.insert(state.end(), {bullet.getLinearDamping(), bullet.getAngularDamping(),
                               bullet.getFriction(), bullet.getRestitution()});
    return state;
}

// The slab as it rests once the healthy box has landed against it; the
// refused operation leaves it and the world exactly as they were.
std::function<void(World&)> Refused(
    std::function<void(qx::bullet::PhysicSystem&, qx::core::RigidBody*)> operation) {
    return [operation](World& host) {
        // The slab and the box must be in contact before the operation, or a bad value would have
        // no path to the box. At 60 frames a second under 9.81 m/s², a 2.5 m drop takes about 0.71
        // s, or 43 frames, so 60 leave some to settle.
        host.Frames(60);
        qx::core::RigidBody* body = HostileBody(host);
        const std::vector<float> before = StateOf(host, body);
        operation(host.physics(), body);
        // No frame runs between the two readings. Forces and torques gather in Bullet until a step
        // uses them up, so after a frame a wrongly accepted force could be gone from these fields.
        EXPECT_EQ(StateOf(host, body), before);
    };
}

// Passed to Run as its check, so it looks at the slab after the last frame. It catches a value
// that left the state alone at first but moved the body later.
void ExpectSlabAtRest(World& host) {
    SCOPED_TRACE(hostile_name);
    const Vector3 at = host.Position(host.nodes[hostile_uid - 1].get());
    EXPECT_NEAR(at.x, slab_rest.x, 0.02f);
    EXPECT_NEAR(at.y, slab_rest.y, 0.02f);
    EXPECT_NEAR(at.z, slab_rest.z, 0.02f);
    const Vector3 velocity = host.physics().GetLinearVelocity(HostileBody(host));
    EXPECT_LT(std::abs(velocity.x) + std::abs(velocity.y) + std::abs(velocity.z), 0.05f);
}

using Operation = std::function<void(qx::bullet::PhysicSystem&, qx::core::RigidBody*, float)>;
struct NamedOperation {
    std::string name;   // the operation, and which of its values is hostile
    std::string what;   // the value's name in its line
    Operation operate;  // hands the value to the body
};

TEST_P(HostileWorld, OperationsWithValuesThatAreNotFiniteAreRefused) {
    using qx::bullet::PhysicSystem;
    using qx::core::RigidBody;
    // The vector operations put the bad value in one component and keep the rest finite, and not
    // always in the same one, so a check of x alone would not pass. The calls that also take a
    // position appear twice, with the impulse or force bad in one row and the position bad in the
    // other. Both friction setters are expected to name their value "Friction".
    const NamedOperation operations[] = {
        {"SetLinearVelocity", "Linear velocity",
         [](PhysicSystem& s, RigidBody* b, float v) {
             s.SetLinearVelocity(b, {0, v, 0});
         }},
        {"SetAngularVelocity", "Angular velocity",
         [](PhysicSystem& s, RigidBody* b, float v) {
             s.SetAngularVelocity(b, {v, 0, 0});
         }},
        {"SetLinearDamping", "Linear damping",
         [](PhysicSystem& s, RigidBody* b, float v) { s.SetLinearDamping(b, v); }},
        {"SetAngularDamping", "Angular damping",
         [](PhysicSystem& s, RigidBody* b, float v) { s.SetAngularDamping(b, v); }},
        {"SetFriction", "Friction",
         [](PhysicSystem& s, RigidBody* b, float v) { s.SetFriction(b, v); }},
        {"SetSecondFriction", "Friction",
         [](PhysicSystem& s, RigidBody* b, float v) { s.SetSecondFriction(b, v); }},
        {"SetRestitution", "Restitution",
         [](PhysicSystem& s, RigidBody* b, float v) { s.SetRestitution(b, v); }},
        {"ApplyImpulse", "Impulse",
         [](PhysicSystem& s, RigidBody* b, float v) {
             s.ApplyImpulse(b, {v, 0, 0});
         }},
        {"ApplyForce", "Force",
         [](PhysicSystem& s, RigidBody* b, float v) {
             s.ApplyForce(b, {0, 0, v});
         }},
        {"ApplyTorque", "Torque",
         [](PhysicSystem& s, RigidBody* b, float v) {
             s.ApplyTorque(b, {0, v, 0});
         }},
        {"ApplyImpulseAtPosition, impulse", "Impulse",
         [](PhysicSystem& s, RigidBody* b, float v) {
             s.ApplyImpulseAtPosition(b, {0, v, 0}, slab_rest);
         }},
        {"ApplyImpulseAtPosition, position", "Impulse position",
         [](PhysicSystem& s, RigidBody* b, float v) {
             s.ApplyImpulseAtPosition(b, {0, 1, 0}, {v, 0.5f, 0});
         }},
        {"ApplyForceAtPosition, force", "Force",
         [](PhysicSystem& s, RigidBody* b, float v) {
             s.ApplyForceAtPosition(b, {v, 0, 0}, slab_rest);
         }},
        {"ApplyForceAtPosition, position", "Force position",
         [](PhysicSystem& s, RigidBody* b, float v) {
             s.ApplyForceAtPosition(b, {0, 10, 0}, {1, v, 0});
         }},
    };
    std::vector<std::string> names;
    std::vector<HostileCase> cases;
    const auto slab = [](World& host, Geometries&) { Slab(host); };
    for (const float value : {nan, inf, -inf}) {
        // NaN has to be tested first: it fails `value > 0` as well, and would otherwise be
        // labelled "-inf".
        const std::string value_name = std::isnan(value) ? "NaN" : value > 0 ? "inf" : "-inf";
        for (const NamedOperation& operation : operations) {
            names.push_back(operation.name + " of " + value_name);
            const Operation operate = operation.operate;
            cases.push_back(
                {nullptr,
                 slab,
                 Refused([operate, value](PhysicSystem& s, RigidBody* b) { operate(s, b, value); }),
                 {Ignored(operation.what)}});
        }
        // Gravity belongs to the world and not to a body, so it is tried once per value outside
        // the inner loop, and its line names no node. StateOf includes the world's gravity, which
        // lets Refused check this case in the same way.
        names.push_back("SetGravity of " + value_name);
        cases.push_back({nullptr,
                         slab,
                         Refused([value](PhysicSystem& s, RigidBody*) {
                             s.SetGravity({0, value, 0});
                         }),
                         {gravity_ignored}});
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The pointers are taken only now that `names` has stopped growing. A push_back can move
        // the strings, and a short string keeps its text inside itself, so a pointer taken earlier
        // could be left dangling.
        cases[i].name = names[i].c_str();
        Run(cases[i], ExpectSlabAtRest);
    }
}

// A value of the parameter block is given to the body as it is created; one
// that is refused leaves the value Bullet gives every new body.
struct HostileParameter {
    const char* name;  // the value's name in its line
    std::function<void(qx::core::RigidBody::Parameters&, float)> set;
    // Null for force, impulse and torque. Those rows rely on the logged line and on the slab
    // staying at rest.
    std::function<float(qx::bullet::PhysicSystem&, qx::core::RigidBody*)> get;  // or none
    float unset;                                                                // what get answers
};

TEST_P(HostileWorld, ParametersThatAreNotFiniteAreNotApplied) {
    using qx::bullet::PhysicSystem;
    using qx::core::RigidBody;
    using Parameters = RigidBody::Parameters;
    // The last number in a row is what a new Bullet body holds: 0 for both dampings and
    // restitution, 0.5 for friction. The friction row writes second_friction and reads it back
    // through GetFriction.
    const HostileParameter parameters[] = {
        {"Force",
         [](Parameters& p, float v) {
             p.force = {v, 0, 0};
         },
         nullptr, 0},
        {"Impulse",
         [](Parameters& p, float v) {
             p.impulse = {0, v, 0};
         },
         nullptr, 0},
        {"Torque",
         [](Parameters& p, float v) {
             p.torque = {0, 0, v};
         },
         nullptr, 0},
        {"Linear damping", [](Parameters& p, float v) { p.linear_damping = v; },
         [](PhysicSystem& s, RigidBody* b) { return s.GetLinearDamping(b); }, 0},
        {"Angular damping", [](Parameters& p, float v) { p.angular_damping = v; },
         [](PhysicSystem& s, RigidBody* b) { return s.GetAngularDamping(b); }, 0},
        {"Friction", [](Parameters& p, float v) { p.second_friction = v; },
         [](PhysicSystem& s, RigidBody* b) { return s.GetFriction(b); }, 0.5f},
        {"Restitution", [](Parameters& p, float v) { p.restitution = v; },
         [](PhysicSystem& s, RigidBody* b) { return s.GetRestitution(b); }, 0},
    };
    std::vector<std::string> names;
    std::vector<HostileCase> cases;
    // Runs in step with `cases` and `names`: entry i of all three belongs to one run, so whatever
    // adds a case must push to all of them.
    std::vector<std::function<void(World&)>> checks;
    for (const float value : {nan, inf}) {
        const std::string value_name = std::isnan(value) ? "NaN" : "inf";
        for (const HostileParameter& parameter : parameters) {
            names.push_back(std::string(parameter.name) + " of " + value_name);
            const auto set = parameter.set;
            cases.push_back({nullptr,
                             [set, value](World& host, Geometries&) {
                                 set(*Slab(host)->GetParameters(), value);
                             },
                             nullptr,
                             {Ignored(parameter.name)}});
            const auto get = parameter.get;
            const float unset = parameter.unset;
            checks.push_back([get, unset](World& host) {
                ExpectSlabAtRest(host);
                if (get) {
                    EXPECT_EQ(get(host.physics(), HostileBody(host)), unset);
                }
            });
        }
    }
    // The slab hangs on a D6 joint from a static box above it; an axis whose
    // limits are refused keeps the joint's default (linear locked, angular
    // free).
    const auto slab_on_d6_joint = [](qx::u8 axis, float min, float max) {
        return [axis, min, max](World& host, Geometries&) {
            Slab(host);
            SceneNode* anchor = host.Node("anchor", {slab_rest.x, 3, 0});
            host.Body(anchor, RigidBodyType::Static);
            host.Attach(anchor, Box({1, 1, 1}));
            auto* joint = new qx::core::D6Joint();
            // The two ends meet at the start: the slab at y = 0.5 plus 1 gives 1.5, and the anchor
            // at y = 3 minus 1.5 gives 1.5. The joint therefore has nothing to pull, and the slab
            // stays at rest on its default limits.
            joint->pivot_a = {0, 1, 0};
            joint->pivot_b = {0, -1.5f, 0};
            joint->connected = anchor;
            // One bit per axis, with bit 0 for linear X. Axis 1 gives 2 | 1 = 3 and axis 5 gives
            // 32 | 1 = 33, so the good X limits are always switched on beside the bad ones.
            joint->limit_flags = static_cast<qx::u8>((1u << axis) | 1u);
            joint->limits[0] = {-0.25f, 0.25f};  // linear X: applied
            // Written after limits[0], so an axis of 0 would replace the good X limits and the
            // check that they were applied would fail.
            joint->limits[axis] = {min, max};
            host.Attach(host.nodes[hostile_uid - 1].get(), joint);
        };
    };
    const auto limits_of = [](World& host) {
        const SceneNode& node = *host.nodes[hostile_uid - 1];
        // The joint is the last component because the case attaches it last. Anything attached to
        // the slab after it would be cast to the wrong type here.
        const auto* joint =
            static_cast<qx::core::D6Joint*>(node.components[node.components.count - 1]);
        auto* constraint = static_cast<btGeneric6DofConstraint*>(joint->handle->constraint.get());
        btVector3 lower;
        btVector3 upper;
        constraint->getLinearLowerLimit(lower);
        constraint->getLinearUpperLimit(upper);
        // The list holds ten numbers: lower and upper for linear X and Y, then for the three
        // angles. Linear Z is not read.
        std::vector<float> limits = {lower.x(), upper.x(), lower.y(), upper.y()};
        for (int i = 0; i < 3; ++i) {
            const btRotationalLimitMotor& motor = *constraint->getRotationalLimitMotor(i);
            limits.insert(limits.end(), {motor.m_loLimit, motor.m_hiLimit});
        }
        return limits;
    };
    // One bad side refuses the pair, so the 0.5 beside a NaN is not applied either. Infinite
    // limits on both sides are refused too and do not mean a free axis: linear Y stays locked.
    // Axis 5 is the third angle, the last pair that limits_of returns.
    const struct {
        const char* name;
        qx::u8 axis;
        float min, max;
    } limits[] = {
        {"Linear Y limit of NaN", 1, nan, 0.5f},
        {"Linear Y limits of -inf and inf", 1, -inf, inf},
        {"Angular Z limit of inf", 5, -0.5f, inf},
        {"Angular Z limit of NaN", 5, nan, 0.5f},
    };
    for (const auto& limit : limits) {
        names.push_back(limit.name);
        cases.push_back({nullptr,
                         slab_on_d6_joint(limit.axis, limit.min, limit.max),
                         nullptr,
                         {limits_ignored}});
        checks.push_back([limits_of](World& host) {
            ExpectSlabAtRest(host);
            // Linear X as given, linear Y locked, the angles free.
            const std::vector<float> expected = {-0.25f, 0.25f, 0, 0, 1, -1, 1, -1, 1, -1};
            EXPECT_EQ(limits_of(host), expected);
        });
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i].name = names[i].c_str();
        Run(cases[i], checks[i]);
    }
}

// Supplies the u32 parameter that Run passes to World. Without an instantiation, gtest has no
// cases to make from the TEST_P bodies above.
QX_WORLD_TEST_WITH_WORKERS(HostileWorld);

}  // namespace
}  // namespace world_test
