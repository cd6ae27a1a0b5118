// The world and body operations of the physics system: what they answer and
// do for bodies before their first commit and for live bodies, the body type
// and the mass Bullet sees, collision layers, forces and impulses at the
// centre of mass and at world points, and resetting a body's placement.
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "core/collision.h"
#include "core/physic_system.h"
#include "core/rigid_body.h"
#include "foundation/math/matrix.h"
#include "plugins/physics/bullet_math.h"
#include "support/scene_test_support.h"

namespace physics_test {
namespace {

using qx::f32;
using qx::i32;
using qx::u32;
using qx::u8;
using qx::Vector3;
using qx::core::RigidBody;
using qx::core::RigidBodyType;

// The type tests mask getCollisionFlags() with these two bits, so other Bullet flags cannot
// disturb the comparison. Neither bit set means a dynamic body.
constexpr int static_flag = btCollisionObject::CF_STATIC_OBJECT;
constexpr int kinematic_flag = btCollisionObject::CF_KINEMATIC_OBJECT;

// The physics scene with bodies of one box or sphere each.
class BodyScene : public PhysicsScene {
protected:
    // A body of the given type on a new node, with the collision (none when
    // null), reported to the system (not committed).
    RigidBody* AddBody(const Vector3& position, RigidBodyType type, qx::core::Collision* collision,
                       u8 layer = 0) {
        // Type and layer go into the parameter block before the system hears of the body, because
        // the commit builds the Bullet body from that block. The node gets the body first and the
        // collision after it.
        qx::host::SceneNode* node = Node(position);
        auto* body = new RigidBody();
        body->GetParameters()->body_type = static_cast<i32>(type);
        body->GetParameters()->collision_layer = layer;
        node->Attach(body);
        system->AddComponent(body);
        // Without a collision the body has no mass of its own, whatever type was asked for; the
        // weightless-body test relies on this.
        if (collision) {
            node->Attach(collision);
            system->AddComponent(collision);
        }
        return body;
    }

    // The size is the full edge length: a ground of height 1 centred at y -0.5 has its top at 0,
    // where a unit box centred at 0.5 rests on it.
    static qx::core::Collision* Box(f32 mass = 1.0f, const Vector3& size = {1, 1, 1}) {
        auto* box = new qx::core::BoxCollision();
        box->mass = mass;
        box->size = size;
        return box;
    }

    // A ball of mass 1 placed at `at` in its node's frame.
    static qx::core::Collision* Ball(const Vector3& at = {}) {
        // The offset moves the centre of mass away from the node's origin, so tests can tell the
        // Bullet body's position from the node's.
        auto* ball = new qx::core::SphereCollision();
        ball->local = qx::Matrix4::TranslationMatrix(at);
        return ball;
    }
};

// A tolerance of 0 asks for exact equality. All three components are checked even when the first
// one fails, so a failure shows the whole difference.
void ExpectVector(const Vector3& actual, const Vector3& expected, float tolerance,
                  const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// The first argument picks the overload, since a brace list given as the expected value has no
// type of its own.
void ExpectVector(const btVector3& actual, const btVector3& expected, float tolerance,
                  const char* what) {
    ExpectVector(qx::bullet::ToVector3(actual), qx::bullet::ToVector3(expected), tolerance, what);
}

// Rotations are compared as matrix rows and not as quaternions, where q and -q stand for the same
// rotation and would compare as different.
void ExpectTransform(const btTransform& actual, const btTransform& expected, float tolerance,
                     const char* what) {
    for (int row = 0; row < 3; ++row)
        ExpectVector(actual.getBasis()[row], expected.getBasis()[row], tolerance, what);
    ExpectVector(actual.getOrigin(), expected.getOrigin(), tolerance, what);
}

// Every change operation once, with values no default has.
void ChangeEverything(qx::core::IPhysicSystem& system, RigidBody* body) {
    system.SetSleeping(body, true);
    system.SetAngularVelocity(body, {1, 2, 3});
    system.SetLinearVelocity(body, {4, 5, 6});
    system.SetLinearDamping(body, 0.7f);
    system.SetAngularDamping(body, 0.6f);
    system.SetFriction(body, 0.9f);
    system.SetSecondFriction(body, 0.8f);
    system.SetRestitution(body, 0.1f);
    system.SetBodyType(body, static_cast<i32>(RigidBodyType::Kinematic));
    // 63 sets all six lock bits: 1, 2 and 4 for movement along X, Y and Z, then 8, 16 and 32 for
    // rotation about them.
    system.SetAxisLock(body, 63);
    system.SetCollisionLayer(body, 5);
    system.ApplyImpulse(body, {1, 1, 1});
    system.ApplyForce(body, {2, 2, 2});
    system.ApplyTorque(body, {3, 3, 3});
    system.ApplyImpulseAtPosition(body, {1, 0, 0}, {0, 1, 0});
    system.ApplyForceAtPosition(body, {1, 0, 0}, {0, 1, 0});
    system.ResetWorldTransform(body, qx::Matrix4::TranslationMatrix({9, 9, 9}));
}

// ---------------------------------------------------------------------------

class BodyBeforeCommit : public BodyScene {};

// Before the commit makes its Bullet body, a body answers fixed defaults and
// ignores every change: what the host set waits in the parameter block, which
// the commit then applies untouched.
TEST_P(BodyBeforeCommit, QueriesAnswerDefaultsAndChangesLeaveTheParameterBlockAlone) {
    RigidBody* reported = AddBody({0, 5, 0}, RigidBodyType::Dynamic, Box());
    qx::shared_ptr<RigidBody> unreported(new RigidBody());  // never given to any system
    // These values differ both from the fixed answers expected below and from what
    // ChangeEverything sets, so an answer read from the block or a change written into it would
    // show.
    for (RigidBody* body : {reported, unreported.get()}) {
        RigidBody::Parameters* block = body->GetParameters();
        block->linear_damping = 0.25f;
        block->angular_damping = 0.5f;
        block->second_friction = 0.3f;
        block->restitution = 0.2f;
        block->axis_lock = 1;
        block->collision_layer = 2;
    }
    for (RigidBody* body : {reported, unreported.get()}) {
        SCOPED_TRACE(body == reported ? "reported" : "unreported");
        // The pointer and the copy catch two different failures: a change that swaps the block for
        // another one, and a change that edits the block in place.
        RigidBody::Parameters* block = body->pending;
        const RigidBody::Parameters before = *block;

        // None of these answers comes from the block. Linear damping reads 0 while 0.25 is
        // waiting, and the reported body reads Static while it waits as Dynamic.
        EXPECT_FALSE(system->IsSleeping(body));
        ExpectVector(system->GetAngularVelocity(body), {0, 0, 0}, 0, "angular velocity");
        ExpectVector(system->GetLinearVelocity(body), {0, 0, 0}, 0, "linear velocity");
        EXPECT_EQ(system->GetLinearDamping(body), 0.0f);
        EXPECT_EQ(system->GetAngularDamping(body), 0.0f);
        EXPECT_EQ(system->GetFriction(body), 0.0f);
        EXPECT_EQ(system->GetSecondFriction(body), 0.0f);
        EXPECT_EQ(system->GetRestitution(body), 0.0f);
        EXPECT_EQ(system->GetBodyType(body), static_cast<i32>(RigidBodyType::Static));
        EXPECT_EQ(system->GetAxisLock(body), 0);
        EXPECT_EQ(system->GetCollisionLayer(body), 0);

        ChangeEverything(*system, body);
        EXPECT_EQ(body->pending, block);
        EXPECT_EQ(std::memcmp(block, &before, sizeof before), 0) << "the parameter block changed";
        // A change must not create the Bullet body early either; the handle stays null until the
        // commit.
        EXPECT_EQ(body->handle, nullptr);
    }

    // The early changes are dropped, not queued: after the commit the body is awake and still,
    // although sleep, a velocity and an impulse were asked for. What it does carry are the values
    // from the block.
    Commit();
    ASSERT_NE(reported->handle, nullptr);
    EXPECT_FALSE(system->IsSleeping(reported));
    ExpectVector(system->GetLinearVelocity(reported), {0, 0, 0}, 0, "linear velocity");
    EXPECT_FLOAT_EQ(system->GetLinearDamping(reported), 0.25f);
    EXPECT_FLOAT_EQ(system->GetAngularDamping(reported), 0.5f);
    // The 0.3 was written to second_friction in the block, yet GetFriction answers it, because the
    // two frictions share one value in the live body.
    EXPECT_FLOAT_EQ(system->GetFriction(reported), 0.3f);
    EXPECT_FLOAT_EQ(system->GetRestitution(reported), 0.2f);
    EXPECT_EQ(system->GetBodyType(reported), static_cast<i32>(RigidBodyType::Dynamic));
    EXPECT_EQ(system->GetAxisLock(reported), 1);
    EXPECT_EQ(system->GetCollisionLayer(reported), 2);
}

// ---------------------------------------------------------------------------

struct LiveCase {
    const char* name;
    // Runs on a freshly committed body, with check straight after it and no frame in between, so
    // check sees the stored values and not the result of a simulation step.
    std::function<void(qx::core::IPhysicSystem&, RigidBody*)> change;
    std::function<void(qx::core::IPhysicSystem&, RigidBody*)> check;
};

class BodyLive : public BodyScene {};

TEST_P(BodyLive, PropertiesReadBackWhatWasSet) {
    using System = qx::core::IPhysicSystem;
    // The bodies of earlier cases stay at the origin along with the new one. That does no harm
    // here, as no frame runs that could push the overlapping boxes apart.
    const LiveCase cases[] = {
        {"both frictions are one value", [](System& s, RigidBody* b) { s.SetFriction(b, 0.3f); },
         [](System& s, RigidBody* b) {
             // Each setter is read through the other getter, first 0.3 and then 0.7, so two
             // separately stored frictions would fail.
             EXPECT_FLOAT_EQ(s.GetSecondFriction(b), 0.3f);
             s.SetSecondFriction(b, 0.7f);
             EXPECT_FLOAT_EQ(s.GetFriction(b), 0.7f);
         }},
        {"linear damping is kept within 0 to 1, the angular one stays",
         [](System& s, RigidBody* b) {
             // Bullet sets both dampings in one call, so changing one has to pass the current
             // value of the other along. Here 2.5 is cut to 1 while the angular 0.25 must survive.
             s.SetAngularDamping(b, 0.25f);
             s.SetLinearDamping(b, 2.5f);
         },
         [](System& s, RigidBody* b) {
             EXPECT_FLOAT_EQ(s.GetLinearDamping(b), 1.0f);
             EXPECT_FLOAT_EQ(s.GetAngularDamping(b), 0.25f);
         }},
        {"angular damping is kept within 0 to 1, the linear one stays",
         [](System& s, RigidBody* b) {
             // The same rule from the other side and at the lower limit: -1 becomes 0 and the
             // linear 0.4 stays.
             s.SetLinearDamping(b, 0.4f);
             s.SetAngularDamping(b, -1.0f);
         },
         [](System& s, RigidBody* b) {
             EXPECT_FLOAT_EQ(s.GetAngularDamping(b), 0.0f);
             EXPECT_FLOAT_EQ(s.GetLinearDamping(b), 0.4f);
         }},
        {"restitution", [](System& s, RigidBody* b) { s.SetRestitution(b, 0.25f); },
         [](System& s, RigidBody* b) { EXPECT_FLOAT_EQ(s.GetRestitution(b), 0.25f); }},
        {"velocities",
         [](System& s, RigidBody* b) {
             s.SetLinearVelocity(b, {1, -2, 3});
             s.SetAngularVelocity(b, {-4, 5, -6});
         },
         [](System& s, RigidBody* b) {
             ExpectVector(s.GetLinearVelocity(b), {1, -2, 3}, 0, "linear");
             ExpectVector(s.GetAngularVelocity(b), {-4, 5, -6}, 0, "angular");
         }},
        {"axis lock of linear and angular X",
         [](System& s, RigidBody* b) { s.SetAxisLock(b, 1 | 8); },
         [](System& s, RigidBody* b) {
             // Bit 1 locks movement along X and bit 8 rotation about X, so 1 | 8 reads 9 and
             // zeroes X in both factors. The next cases follow the same layout: 255 loses its bits
             // 64 and 128 and reads 63, and a linear factor of (1e-6, 0, 1) reads 2, because Y
             // alone is exactly 0.
             EXPECT_EQ(s.GetAxisLock(b), 9);
             EXPECT_EQ(BulletBody(b).getLinearFactor(), btVector3(0, 1, 1));
             EXPECT_EQ(BulletBody(b).getAngularFactor(), btVector3(0, 1, 1));
         }},
        {"axis lock ignores the two high bits",
         [](System& s, RigidBody* b) { s.SetAxisLock(b, 255); },
         [](System& s, RigidBody* b) { EXPECT_EQ(s.GetAxisLock(b), 63); }},
        {"a factor that is small but not 0 does not lock",
         [](System&, RigidBody* b) { BulletBody(b).setLinearFactor(btVector3(1e-6f, 0, 1)); },
         [](System& s, RigidBody* b) { EXPECT_EQ(s.GetAxisLock(b), 2); }},
    };
    for (const LiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        RigidBody* body = AddBody({0, 0, 0}, RigidBodyType::Dynamic, Box());
        Commit();
        c.change(*system, body);
        c.check(*system, body);
    }
}

// The first check expects Bullet's own default of -10, so the system must leave gravity alone
// until the host sets it.
TEST_P(BodyLive, GravityAndImplementationName) {
    ExpectVector(system->GetGravity(), {0, -10, 0}, 0, "Bullet's default");
    system->SetGravity({0, -9.81f, 0});
    ExpectVector(system->GetGravity(), {0, -9.81f, 0}, 0, "set");
    // Asking the world itself shows that the value reached Bullet and is not just remembered by
    // the system.
    ExpectVector(qx::bullet::ToVector3(physics().world->getGravity()), {0, -9.81f, 0}, 0,
                 "the world's");

    const qx::string& name = system->GetImplementationName();
    EXPECT_STREQ(name.text(), "Bullet");
    EXPECT_EQ(&system->GetImplementationName(), &name) << "one string, not a temporary";
}

TEST_P(BodyLive, SleepFollowsTheBodyKind) {
    RigidBody* dynamic = AddBody({0, 0, 0}, RigidBodyType::Dynamic, Box());
    RigidBody* kinematic = AddBody({3, 0, 0}, RigidBodyType::Kinematic, Box());
    RigidBody* ground = AddBody({0, -5, 0}, RigidBodyType::Static, Box(1, {10, 1, 10}));
    Commit();

    EXPECT_TRUE(system->IsSleeping(ground)) << "Bullet puts a static body to sleep";
    EXPECT_FALSE(system->IsSleeping(dynamic));

    // Sleep is requested while the body has speed, so it comes from the request and not from
    // Bullet finding the body at rest. It must also outlast a frame.
    system->SetLinearVelocity(dynamic, {0, 1, 0});
    system->SetSleeping(dynamic, true);
    EXPECT_TRUE(system->IsSleeping(dynamic));
    Frame();
    EXPECT_TRUE(system->IsSleeping(dynamic));
    system->SetSleeping(dynamic, false);
    EXPECT_FALSE(system->IsSleeping(dynamic));
    // Waking gives the ordinary active state and not DISABLE_DEACTIVATION, so Bullet may let a
    // dynamic body fall asleep again later.
    EXPECT_EQ(BulletBody(dynamic).getActivationState(), ACTIVE_TAG);

    // An awake kinematic body is never deactivated, and Bullet does not let it
    // leave that state again.
    BulletBody(kinematic).forceActivationState(ISLAND_SLEEPING);
    // The sleep above had to be forced, because setActivationState refuses to leave
    // DISABLE_DEACTIVATION. It gives the wake call something to undo; after that, the request to
    // sleep has no effect.
    system->SetSleeping(kinematic, false);
    EXPECT_EQ(BulletBody(kinematic).getActivationState(), DISABLE_DEACTIVATION);
    system->SetSleeping(kinematic, true);
    EXPECT_FALSE(system->IsSleeping(kinematic));
}

// Velocities, forces and settings leave a sleeping body asleep. A caller that wants it to move has
// to call SetSleeping with false as well.
TEST_P(BodyLive, NoChangeWakesASleepingBody) {
    RigidBody* body = AddBody({0, 0, 0}, RigidBodyType::Dynamic, Box());
    Commit();
    system->SetSleeping(body, true);
    const std::function<void()> changes[] = {
        [&] {
            system->SetLinearVelocity(body, {1, 0, 0});
        },
        [&] {
            system->SetAngularVelocity(body, {1, 0, 0});
        },
        [&] { system->SetLinearDamping(body, 0.5f); },
        [&] { system->SetAngularDamping(body, 0.5f); },
        [&] { system->SetFriction(body, 0.1f); },
        [&] { system->SetRestitution(body, 0.1f); },
        [&] { system->SetAxisLock(body, 2); },
        [&] { system->SetCollisionLayer(body, 1); },
        [&] {
            system->ApplyImpulse(body, {0, 1, 0});
        },
        [&] {
            system->ApplyForce(body, {0, 1, 0});
        },
        [&] {
            system->ApplyTorque(body, {0, 1, 0});
        },
        [&] {
            system->ApplyImpulseAtPosition(body, {0, 1, 0}, {1, 0, 0});
        },
        [&] {
            system->ApplyForceAtPosition(body, {0, 1, 0}, {1, 0, 0});
        },
        [&] {
            system->ResetWorldTransform(body, qx::Matrix4::TranslationMatrix({0, 1, 0}));
        },
    };
    // The changes run one after another on the same body, and one check at the end is enough,
    // since nothing in the list puts a woken body back to sleep.
    for (const auto& change : changes) change();
    EXPECT_TRUE(system->IsSleeping(body));
}

// ---------------------------------------------------------------------------

class BodyType : public BodyScene {};

// Bullet sees mass 0 while a body is static or kinematic; switching it to
// dynamic gives back the mass and inertia of its collisions.
TEST_P(BodyType, MassFollowsTheType) {
    // The unequal edges 2, 4 and 6 give the box a different inertia about each axis, so a lost or
    // swapped component shows when the inertia is restored. Mass 2 makes the inverse mass 0.5.
    RigidBody* body = AddBody({0, 0, 0}, RigidBodyType::Dynamic, Box(2.0f, {2, 4, 6}));
    Commit();
    btRigidBody& rigid = BulletBody(body);
    // Copied by value before the first switch, because going static or kinematic overwrites the
    // body's inverse inertia with zeros.
    const btVector3 inertia_inverse = rigid.getInvInertiaDiagLocal();
    ASSERT_FLOAT_EQ(rigid.getInvMass(), 0.5f);

    struct Step {
        RigidBodyType type;
        int flags;
        float inverse_mass;
    };
    // Dynamic is reached once from static and once from kinematic, so the mass has to come back
    // from either one.
    const Step steps[] = {
        {RigidBodyType::Static, static_flag, 0.0f},
        {RigidBodyType::Dynamic, 0, 0.5f},
        {RigidBodyType::Kinematic, kinematic_flag, 0.0f},
        {RigidBodyType::Dynamic, 0, 0.5f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.type));
        system->SetBodyType(body, static_cast<i32>(step.type));
        EXPECT_EQ(system->GetBodyType(body), static_cast<i32>(step.type));
        EXPECT_EQ(rigid.getCollisionFlags() & (static_flag | kinematic_flag), step.flags);
        EXPECT_FLOAT_EQ(rigid.getInvMass(), step.inverse_mass);
        ExpectVector(rigid.getInvInertiaDiagLocal(),
                     step.inverse_mass > 0 ? inertia_inverse : btVector3(0, 0, 0), 1e-6f,
                     "inverse inertia");
    }

    // A number outside the type range is ignored: the body stays dynamic and keeps its mass, with
    // no fallback to another type.
    system->SetBodyType(body, 7);  // not a type
    EXPECT_EQ(system->GetBodyType(body), static_cast<i32>(RigidBodyType::Dynamic));
    EXPECT_FLOAT_EQ(rigid.getInvMass(), 0.5f);
}

// A body whose collisions weigh nothing carries Bullet's static flag; making
// it kinematic keeps that flag, making it dynamic clears both.
TEST_P(BodyType, WeightlessBodyKeepsItsStaticFlagWhenMadeKinematic) {
    // The body asks to be dynamic, but with no collision its mass is 0 and Bullet flags such a
    // body as static. GetBodyType answers from the live flags, not from the request.
    RigidBody* body = AddBody({0, 0, 0}, RigidBodyType::Dynamic, nullptr);
    Commit();
    btRigidBody& rigid = BulletBody(body);
    EXPECT_EQ(system->GetBodyType(body), static_cast<i32>(RigidBodyType::Static));

    system->SetBodyType(body, static_cast<i32>(RigidBodyType::Kinematic));
    EXPECT_EQ(rigid.getCollisionFlags() & (static_flag | kinematic_flag),
              static_flag | kinematic_flag);
    // With both flags set the answer is Kinematic, so the kinematic flag takes precedence over the
    // static one.
    EXPECT_EQ(system->GetBodyType(body), static_cast<i32>(RigidBodyType::Kinematic));

    system->SetBodyType(body, static_cast<i32>(RigidBodyType::Dynamic));
    EXPECT_EQ(rigid.getCollisionFlags() & (static_flag | kinematic_flag), 0);
    EXPECT_EQ(system->GetBodyType(body), static_cast<i32>(RigidBodyType::Dynamic));
    // The flags alone decide the type that is answered. This body reads as dynamic although there
    // is still no mass behind it, so its inverse mass stays 0.
    EXPECT_EQ(rigid.getInvMass(), 0.0f);
}

// A body that entered the world as static and is made dynamic moves like any
// other once woken; one made static stops.
TEST_P(BodyType, SwitchedBodiesStartAndStopFalling) {
    RigidBody* was_static = AddBody({0, 0, 0}, RigidBodyType::Static, Box());
    RigidBody* was_dynamic = AddBody({5, 0, 0}, RigidBodyType::Dynamic, Box());
    Commit();
    system->SetBodyType(was_static, static_cast<i32>(RigidBodyType::Dynamic));
    // Entering the world as static put the body to sleep, and the switch to dynamic does not wake
    // it. Without this call it would hang in place.
    system->SetSleeping(was_static, false);
    system->SetBodyType(was_dynamic, static_cast<i32>(RigidBodyType::Static));
    for (int frame = 0; frame < 30; ++frame) Frame();

    // Thirty frames at gravity 10 give 0.5 * 10 * 0.5² = 1.25 units of fall, which leaves some
    // room beyond the limit of 1.
    EXPECT_LT(PositionOf(was_static->node).y, -1.0f) << "half a second of falling is over a metre";
    // Exactly 0, since the body was made static before the first frame could move it.
    EXPECT_EQ(PositionOf(was_dynamic->node).y, 0.0f);
}

// A type switch changes no activation state, even where Bullet's world has
// to take the body in again: an awake body made static and then dynamic
// falls on without being woken.
TEST_P(BodyType, SwitchKeepsTheActivationState) {
    // A body is created with one type, put to sleep if asked, and then taken through the switches
    // in order.
    struct Case {
        const char* name;
        RigidBodyType created;
        bool asleep;
        std::vector<RigidBodyType> switches;
    };
    const Case cases[] = {
        {"awake dynamic made static", RigidBodyType::Dynamic, false, {RigidBodyType::Static}},
        {"awake dynamic made static, then dynamic",
         RigidBodyType::Dynamic,
         false,
         {RigidBodyType::Static, RigidBodyType::Dynamic}},
        {"awake dynamic made kinematic, then static",
         RigidBodyType::Dynamic,
         false,
         {RigidBodyType::Kinematic, RigidBodyType::Static}},
        {"sleeping dynamic made static, then dynamic",
         RigidBodyType::Dynamic,
         true,
         {RigidBodyType::Static, RigidBodyType::Dynamic}},
        {"static made dynamic", RigidBodyType::Static, false, {RigidBodyType::Dynamic}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigidBody* body = AddBody({0, 0, 0}, c.created, Box());
        Commit();
        if (c.asleep) system->SetSleeping(body, true);
        // Read from Bullet and not derived from c.asleep: the body created as static is already
        // asleep after the commit although its case does not ask for sleep.
        const int state = BulletBody(body).getActivationState();
        for (RigidBodyType type : c.switches) {
            system->SetBodyType(body, static_cast<i32>(type));
            // Checked after each switch and not just at the end, so a state lost in one switch and
            // restored by the next is still caught.
            EXPECT_EQ(BulletBody(body).getActivationState(), state)
                << "after the switch to " << static_cast<int>(type);
        }
        // Of the cases above, this holds for the awake body made static and then dynamic. The fall
        // shows that the world simulates it again, which an unchanged activation state alone would
        // not prove.
        if (state == ACTIVE_TAG && c.switches.back() == RigidBodyType::Dynamic) {
            for (int frame = 0; frame < 30; ++frame) Frame();
            EXPECT_LT(PositionOf(body->node).y, -1.0f)
                << "half a second of falling is over a metre";
        }
        // The next case puts its body in the same place, where the two would collide during the
        // frames.
        system->RemoveComponent(body);
        Commit();
    }
}

// ---------------------------------------------------------------------------

class BodyLayer : public BodyScene {};

TEST_P(BodyLayer, LayerIsTheLowestBitOfTheGroup) {
    RigidBody* body = AddBody({0, 0, 0}, RigidBodyType::Dynamic, Box());
    Commit();
    btBroadphaseProxy* proxy = BulletBody(body).getBroadphaseHandle();
    ASSERT_NE(proxy, nullptr);

    // Mask 12 is 4 + 8, so layer 3 meets layers 2 and 3. The layer's own group is 1 << 3 = 8.
    system->layer_masks[3] = 12;
    system->SetCollisionLayer(body, 3);
    // The proxy is fetched again and not reused, because a body that leaves Bullet's world and
    // enters it again gets a new one.
    proxy = BulletBody(body).getBroadphaseHandle();
    EXPECT_EQ(proxy->m_collisionFilterGroup, 8);
    EXPECT_EQ(proxy->m_collisionFilterMask, 12);
    EXPECT_EQ(system->GetCollisionLayer(body), 3);

    // 8 is the first value past the last layer and 255 the largest a u8 holds. SetCollisionLayer
    // ignores them and keeps layer 3, with no fallback to layer 0.
    for (u8 outside : {u8(8), u8(9), u8(255)}) {
        system->SetCollisionLayer(body, outside);
        EXPECT_EQ(BulletBody(body).getBroadphaseHandle()->m_collisionFilterGroup, 8)
            << int(outside);
        EXPECT_EQ(BulletBody(body).getBroadphaseHandle()->m_collisionFilterMask, 12)
            << int(outside);
    }

    // Groups are written straight into the proxy to reach values SetCollisionLayer would not
    // produce. 4 | 64 has bits 2 and 6, so the lower one gives layer 2; 256 has no bit below 8 and
    // gives 0.
    const std::pair<int, u8> groups[] = {{256, 0}, {0, 0}, {4 | 64, 2}, {128, 7}, {128 | 512, 7}};
    for (const auto& [group, layer] : groups) {
        BulletBody(body).getBroadphaseHandle()->m_collisionFilterGroup = group;
        EXPECT_EQ(system->GetCollisionLayer(body), layer) << "group " << group;
    }
}

// The pairs a body already has follow its new layer: a box resting on the
// ground and moved to a layer the ground does not collide with falls through.
TEST_P(BodyLayer, LayerChangeReachesExistingPairs) {
    AddBody({0, -0.5f, 0}, RigidBodyType::Static, Box(1, {10, 1, 10}));
    RigidBody* box = AddBody({0, 0.5f, 0}, RigidBodyType::Dynamic, Box());
    Commit();
    // Half a second lets the contact settle but is shorter than the two seconds Bullet by default
    // waits before a resting body may sleep. The box is therefore still awake when its layer
    // changes, and needs no wake call to fall.
    for (int frame = 0; frame < 30; ++frame) Frame();
    ASSERT_NEAR(PositionOf(box->node).y, 0.5f, 0.05f) << "resting on the ground";

    system->SetCollisionLayer(box, 1);
    for (int frame = 0; frame < 30; ++frame) Frame();
    // Free fall over these frames is about 1.25, which takes the box from 0.5 to roughly -0.75. A
    // contact left over from the old layer would have held it at 0.5.
    EXPECT_LT(PositionOf(box->node).y, -0.5f);
}

TEST_P(BodyLayer, MaskChangesAreMarkedForTheNextCommit) {
    RigidBody* body = AddBody({0, 0, 0}, RigidBodyType::Dynamic, Box(), 1);
    Commit();
    EXPECT_EQ(physics().layer_masks_dirty, 0);
    system->layer_masks[1] = 3;
    // The call just raises a flag; the bodies keep their filters until the commit goes over them
    // and clears it. SetCollisionLayer, in contrast, acts at once. Mask 2 is layer 1 alone, mask 3
    // is layers 0 and 1.
    system->OnCollisionLayerMasksChanged();
    EXPECT_EQ(physics().layer_masks_dirty, 1);
    EXPECT_EQ(BulletBody(body).getBroadphaseHandle()->m_collisionFilterMask, 2)
        << "nothing before the commit";
    Commit();
    EXPECT_EQ(physics().layer_masks_dirty, 0);
    EXPECT_EQ(BulletBody(body).getBroadphaseHandle()->m_collisionFilterMask, 3);
}

// ---------------------------------------------------------------------------

class BodyForces : public BodyScene {};

// Positions are world points, measured from the centre of mass: here a ball
// two units above its node's origin.
TEST_P(BodyForces, ForcesAndImpulsesAtAWorldPoint) {
    struct Case {
        const char* name;
        Vector3 push;  // the force, and the impulse
        Vector3 position;
        u8 axis_lock;
        // The expected torque is the arm from the centre of mass crossed with the push. At the
        // node's origin the arm is (0, -2, 0), and crossed with (1, 0, 0) it gives (0, 0, 2). A
        // locked axis takes its component out.
        btVector3 torque;
    };
    const Case cases[] = {
        {"at the centre of mass", {1, 0, 0}, {0, 2, 0}, 0, {0, 0, 0}},
        {"one unit along +X of it", {0, 1, 0}, {1, 2, 0}, 0, {0, 0, 1}},
        {"at the node's origin, two units below it", {1, 0, 0}, {0, 0, 0}, 0, {0, 0, 2}},
        {"with rotation about Z locked", {0, 1, 0}, {1, 2, 0}, 32, {0, 0, 0}},
    };
    // Without gravity the accumulated force is the push alone.
    system->SetGravity({0, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigidBody* body = AddBody({0, 0, 0}, RigidBodyType::Dynamic, Ball({0, 2, 0}));
        Commit();
        btRigidBody& rigid = BulletBody(body);
        ASSERT_EQ(rigid.getWorldTransform().getOrigin(), btVector3(0, 2, 0));
        // The lock has to be in place before the push, because Bullet applies the angular factor
        // when a torque is added.
        system->SetAxisLock(body, c.axis_lock);

        system->ApplyForceAtPosition(body, c.push, c.position);
        EXPECT_EQ(rigid.getTotalForce(), qx::bullet::ToBtVector3(c.push));
        ExpectVector(rigid.getTotalTorque(), c.torque, 1e-6f, "torque of the force");

        // No step runs between the two calls, so the waiting force has not become velocity yet and
        // what is read below comes from the impulse alone. The ball has mass 1, so its velocity
        // equals the push.
        system->ApplyImpulseAtPosition(body, c.push, c.position);
        ExpectVector(rigid.getLinearVelocity(), qx::bullet::ToBtVector3(c.push), 1e-6f,
                     "linear velocity of the impulse");
        ExpectVector(rigid.getAngularVelocity(),
                     rigid.getInvInertiaTensorWorld() * c.torque * rigid.getAngularFactor(), 1e-6f,
                     "angular velocity of the impulse");
        // The expected value above is built from the body's own inverse inertia. If that were
        // zero, both sides would be 0 and agree, so the spin is also checked on its own.
        if (c.torque.z() != 0) {
            EXPECT_GT(rigid.getAngularVelocity().z(), 0);
        }
        system->RemoveComponent(body);
        Commit();
    }
}

TEST_P(BodyForces, CentralForcesImpulsesAndTorques) {
    // With mass 2, the impulse (2, 0, -4) gives the velocity (1, 0, -2). The static body has an
    // inverse mass of 0, and the same impulse leaves it still.
    RigidBody* body = AddBody({0, 0, 0}, RigidBodyType::Dynamic, Box(2.0f));
    RigidBody* fixed = AddBody({5, 0, 0}, RigidBodyType::Static, Box());
    Commit();
    btRigidBody& rigid = BulletBody(body);

    system->ApplyImpulse(body, {2, 0, -4});
    ExpectVector(rigid.getLinearVelocity(), {1, 0, -2}, 1e-6f, "impulse over mass 2");
    system->ApplyImpulse(fixed, {2, 0, -4});
    ExpectVector(BulletBody(fixed).getLinearVelocity(), {0, 0, 0}, 0, "no mass to push");

    // Forces and torques wait for the next step.
    system->ApplyForce(body, {0, 3, 0});
    system->ApplyTorque(body, {0, 0, 5});
    EXPECT_EQ(rigid.getTotalForce(), btVector3(0, 3, 0));
    EXPECT_EQ(rigid.getTotalTorque(), btVector3(0, 0, 5));
    ExpectVector(rigid.getAngularVelocity(), {0, 0, 0}, 0, "a torque is not an impulse");
    Frame(qx::time_value(0, 20000000));  // long enough for one fixed step
    // The torque about +Z becomes spin in the same direction once a step has run.
    EXPECT_GT(system->GetAngularVelocity(body).z, 0.0f);
}

// ---------------------------------------------------------------------------

class BodyReset : public BodyScene {};

// The matrix is the node's: the body goes to its centre of mass under it,
// stopped, and its node lands exactly there at the next step.
TEST_P(BodyReset, ResetPlacesTheNodeAndStopsTheBody) {
    // Gravity would move the body again in the frame after the reset, and the node would miss the
    // target.
    system->SetGravity({0, 0, 0});
    // A quarter turn about Y and a shift. The turn leaves the offset (0, 2, 0) as it is, so the
    // ball with that centre must end at (4, 3, 0) while its node goes to (4, 1, 0).
    const qx::Matrix4 target = qx::Matrix4::TransformationMatrix(
        {4, 1, 0}, {0, std::numbers::pi_v<float> / 2, 0}, {1, 1, 1});
    for (const Vector3& centre : {Vector3{0, 0, 0}, Vector3{0, 2, 0}}) {
        SCOPED_TRACE(centre.y);
        RigidBody* body = AddBody({0, 0, 0}, RigidBodyType::Dynamic, Ball(centre));
        Commit();
        btRigidBody& rigid = BulletBody(body);
        system->SetLinearVelocity(body, {3, 0, 0});
        system->SetAngularVelocity(body, {0, 1, 0});
        Frame();
        // Set by hand so that the zero expected after the reset is the reset's doing and not a
        // value the frame happened to leave.
        rigid.setInterpolationLinearVelocity(btVector3(3, 0, 0));

        system->ResetWorldTransform(body, target);
        const btTransform expected =
            qx::bullet::ToTransform(target) *
            btTransform(btMatrix3x3::getIdentity(), qx::bullet::ToBtVector3(centre));
        ExpectTransform(rigid.getWorldTransform(), expected, 1e-6f, "body");
        // Bullet feeds motion states from the interpolation pose and velocities, so stale ones
        // would carry the node away from the target even with the body itself in place.
        ExpectTransform(rigid.getInterpolationWorldTransform(), expected, 1e-6f, "interpolation");
        EXPECT_EQ(rigid.getLinearVelocity(), btVector3(0, 0, 0));
        EXPECT_EQ(rigid.getAngularVelocity(), btVector3(0, 0, 0));
        EXPECT_EQ(rigid.getInterpolationLinearVelocity(), btVector3(0, 0, 0));
        EXPECT_EQ(rigid.getInterpolationAngularVelocity(), btVector3(0, 0, 0));

        Frame();
        // The node's matrix is the body's pose with the centre offset taken out again; that extra
        // arithmetic is why the tolerance is wider than for the body.
        ExpectTransform(qx::bullet::ToTransform(body->node->GetTransform()->GetWorld()),
                        qx::bullet::ToTransform(target), 1e-5f, "node");
        system->RemoveComponent(body);
        Commit();
    }
}

// A fixture used with TEST_P needs an instantiation, as gtest runs no parameterized test without
// one. A new fixture in this file needs its own line here.
QX_PHYSICS_SCENE_WITH_WORKERS(BodyBeforeCommit);
QX_PHYSICS_SCENE_WITH_WORKERS(BodyLive);
QX_PHYSICS_SCENE_WITH_WORKERS(BodyType);
QX_PHYSICS_SCENE_WITH_WORKERS(BodyLayer);
QX_PHYSICS_SCENE_WITH_WORKERS(BodyForces);
QX_PHYSICS_SCENE_WITH_WORKERS(BodyReset);

}  // namespace
}  // namespace physics_test
