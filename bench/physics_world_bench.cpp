// Frames of the physics system against a plain Bullet world, and the cost of
// adding bodies.
//
// Scenes: 1,000 unit boxes dropped as a 10 x 10 x 10 block onto a static
// ground for 600 frames at 60 Hz, and 10,000 unit boxes dropped as one
// 100 x 100 layer for 240 frames. Each is stepped through kinetra (the host's
// frame: Update, wait, apply pending, Commit, wait) and through a plain world
// with the same settings (configuration, dbvt broadphase with the ghost-pair
// callback, sequential impulse solver in mode 260, the same overlap filter,
// each body a compound of one box as kinetra builds it, with kinetra's
// default friction and restitution of 0.5, the bodies inserted in kinetra's
// order and stepped by kinetra's step) whose motion states copy the matrices
// into an array; both run the same simulation, which the contact counts after
// the last frame confirm. Prints the ratio kinetra / plain per scene (target
// at most 1.05), also against plain bare boxes for reference.
//
// Then the cost per body of reporting N bodies with one box each and
// committing them, for N = 1,000, 10,000 and 100,000 (target: at 100,000
// within 2x of the cost at 1,000).
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/support/bench_figures.h"
#include "bench/support/kinetra_box_scene.h"
#include "core/rigid_body.h"
#include "plugins/physics/bullet_math.h"
#include "plugins/physics/collision_filter.h"
#include "plugins/physics/physic_system.h"

namespace {

using Clock = std::chrono::steady_clock;
using qx::bench::SecondsSince;
using KinetraScene = qx::bench::KinetraBoxScene;
using qx::bench::BoxPositions;
using qx::bench::frame_step;

struct SceneSetup {
    const char* name;
    int columns;  // along X and Z
    int layers;   // along Y
    int frames;
};

// A ground and the scene's boxes, reported and committed.
std::unique_ptr<KinetraScene> MakeKinetraScene(const SceneSetup& setup, qx::u32 workers) {
    auto scene = std::make_unique<KinetraScene>(workers);
    scene->MakeGroundAndBoxes(setup.columns, setup.layers);
    scene->ReportAll();
    scene->CommitAll();
    return scene;
}

// --- plain Bullet --------------------------------------------------------------

class ArrayMotionState final : public btMotionState {
public:
    ArrayMotionState(const btTransform& start, qx::Matrix4* slot) : start(start), slot(slot) {}
    void getWorldTransform(btTransform& world) const override { world = start; }
    void setWorldTransform(const btTransform& world) override {
        *slot = qx::bullet::ToMatrix4(world);
    }

    btTransform start;
    qx::Matrix4* slot;
};

class PlainScene {
public:
    PlainScene()
        : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration) {
        broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghost_pairs);
        world.getSolverInfo().m_solverMode = SOLVER_SIMD | SOLVER_USE_WARMSTARTING;
        broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
    }
    ~PlainScene() {
        for (auto& body : bodies) world.removeRigidBody(body.get());
    }

    void AddBox(const qx::Vector3& position, const qx::Vector3& size, float mass, bool compound) {
        boxes.push_back(
            std::make_unique<btBoxShape>(btVector3(size.x / 2, size.y / 2, size.z / 2)));
        btCollisionShape* shape = boxes.back().get();
        if (compound) {
            compounds.push_back(std::make_unique<btCompoundShape>(true, 0));
            compounds.back()->addChildShape(btTransform::getIdentity(), shape);
            shape = compounds.back().get();
        }
        btVector3 inertia(0, 0, 0);
        if (mass > 0) shape->calculateLocalInertia(mass, inertia);
        states.push_back(std::make_unique<ArrayMotionState>(
            btTransform(btMatrix3x3::getIdentity(), qx::bullet::ToBtVector3(position)),
            &matrices[states.size()]));
        bodies.push_back(std::make_unique<btRigidBody>(mass, states.back().get(), shape, inertia));
        // The surface a new kinetra body gets by default.
        bodies.back()->setFriction(0.5f);
        bodies.back()->setRestitution(0.5f);
        world.addRigidBody(bodies.back().get());
    }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btGhostPairCallback ghost_pairs;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    qx::bullet::CustomFilterCallback filter;
    std::vector<qx::Matrix4> matrices = std::vector<qx::Matrix4>(20000);
    std::vector<std::unique_ptr<btBoxShape>> boxes;
    std::vector<std::unique_ptr<btCompoundShape>> compounds;
    std::vector<std::unique_ptr<ArrayMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

// The boxes and the ground, inserted as kinetra's commit inserts them, so that
// both worlds run the same simulation (the pile is chaotic: the order of the
// bodies and of their broadphase proxies decides where every box ends up).
// The ground enters first with the mass of its box and is re-inserted as a
// static body once all the boxes are in: the last box takes its place in the
// world's list, and the ground gets the last proxy.
std::unique_ptr<PlainScene> MakePlainScene(const SceneSetup& setup, bool compound) {
    auto scene = std::make_unique<PlainScene>();
    scene->AddBox({0, -0.5f, 0}, {400, 1, 400}, 1, compound);
    btRigidBody* ground = scene->bodies.back().get();
    for (const qx::Vector3& position : BoxPositions(setup.columns, setup.layers))
        scene->AddBox(position, {1, 1, 1}, 1, compound);
    scene->world.removeRigidBody(ground);
    ground->setMassProps(0, btVector3(0, 0, 0));
    ground->setCollisionFlags(ground->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
    ground->updateInertiaTensor();
    scene->world.addRigidBody(ground);
    return scene;
}

// kinetra's step: the frame's nanoseconds in single precision.
const float plain_step = static_cast<float>(frame_step.nanoseconds) * 1e-9f;

qx::u32 ContactsOf(const btCollisionDispatcher& dispatcher) {
    qx::u32 contacts = 0;
    for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
        contacts +=
            static_cast<qx::u32>(dispatcher.getManifoldByIndexInternal(i)->getNumContacts());
    }
    return contacts;
}

// --- reports --------------------------------------------------------------------

void CompareFrames(const SceneSetup& setup) {
    // The four worlds are stepped in turn, frame by frame, each frame starting
    // with the next one, so that whatever else runs on the machine meanwhile
    // slows them alike; they run the same simulation, so each does the same
    // work in every frame.
    enum { plain, kinetra, kinetra_workers, bare, worlds };
    std::unique_ptr<PlainScene> plain_scene = MakePlainScene(setup, true);
    std::unique_ptr<KinetraScene> alone = MakeKinetraScene(setup, 0);
    std::unique_ptr<KinetraScene> with_workers = MakeKinetraScene(setup, 4);
    std::unique_ptr<PlainScene> bare_scene = MakePlainScene(setup, false);
    double seconds[worlds] = {};
    double stepping = 0;  // of kinetra without workers, inside stepSimulation
    for (int frame = 0; frame < setup.frames; ++frame) {
        for (int turn = 0; turn < worlds; ++turn) {
            const int world = (frame + turn) % worlds;
            const Clock::time_point start = Clock::now();
            switch (world) {
                case plain:
                    plain_scene->world.stepSimulation(plain_step, 10, 1.0f / 60);
                    break;
                case bare:
                    bare_scene->world.stepSimulation(plain_step, 10, 1.0f / 60);
                    break;
                default: {
                    KinetraScene& scene = world == kinetra ? *alone : *with_workers;
                    scene.Activate();
                    scene.Frame();
                    break;
                }
            }
            seconds[world] += SecondsSince(start);
        }
        const qx::time_value step = alone->system->last_step_duration;
        stepping += step.seconds + step.nanoseconds * 1e-9;
    }
    const qx::u32 plain_contacts = ContactsOf(plain_scene->dispatcher);
    const qx::u32 kinetra_contacts = alone->system->contact_count;
    const qx::u32 workers_contacts = with_workers->system->contact_count;
    const bool same = plain_contacts == kinetra_contacts && plain_contacts == workers_contacts;

    const double per_frame = 1e3 / setup.frames;
    std::printf("%s, %d frames:\n", setup.name, setup.frames);
    std::printf(
        "  plain Bullet, compound bodies   %8.3f ms/frame   (%s simulation as kinetra's: "
        "%u contacts, kinetra %u and %u)\n",
        seconds[plain] * per_frame, same ? "the same" : "NOT the same", plain_contacts,
        kinetra_contacts, workers_contacts);
    std::printf(
        "  kinetra, no workers             %8.3f ms/frame   ratio %.3f (target <= 1.05); "
        "%.1f%% of it in stepSimulation\n",
        seconds[kinetra] * per_frame, seconds[kinetra] / seconds[plain],
        100 * stepping / seconds[kinetra]);
    std::printf("  kinetra, 4 workers              %8.3f ms/frame   ratio %.3f\n",
                seconds[kinetra_workers] * per_frame, seconds[kinetra_workers] / seconds[plain]);
    std::printf(
        "  plain Bullet, bare boxes        %8.3f ms/frame   (kinetra no workers / bare: %.3f)\n",
        seconds[bare] * per_frame, seconds[kinetra] / seconds[bare]);
    alone->Activate();
    alone = nullptr;
    with_workers->Activate();
    with_workers = nullptr;
}

struct AddCost {
    double report_seconds;
    double commit_seconds;
};

AddCost MeasureAdd(int count) {
    KinetraScene scene(0);
    for (int i = 0; i < count; ++i) {
        const float x = static_cast<float>(i % 1000) * 2.0f;
        const float z = static_cast<float>(i / 1000) * 2.0f;
        scene.MakeBox({x, 1, z}, {1, 1, 1}, qx::core::RigidBodyType::Dynamic);
    }
    const Clock::time_point start = Clock::now();
    scene.ReportAll();
    const double report = SecondsSince(start);
    const Clock::time_point commit_start = Clock::now();
    scene.CommitAll();
    return {report, SecondsSince(commit_start)};
}

void CompareAddCosts() {
    const int counts[] = {1000, 10000, 100000};
    double per_body[3] = {};
    std::printf("Adding N bodies with one box each, then committing (per body):\n");
    for (int i = 0; i < 3; ++i) {
        const AddCost cost = MeasureAdd(counts[i]);
        per_body[i] = (cost.report_seconds + cost.commit_seconds) / counts[i];
        std::printf("  N = %6d   %8.3f us/body   (reports %8.3f us, commit %8.3f us)\n", counts[i],
                    per_body[i] * 1e6, cost.report_seconds / counts[i] * 1e6,
                    cost.commit_seconds / counts[i] * 1e6);
    }
    std::printf("  cost at 100,000 / cost at 1,000: %.2f (target <= 2)\n",
                per_body[2] / per_body[0]);
}

}  // namespace

int main() {
    CompareFrames({"1,000 boxes as a 10 x 10 x 10 block", 10, 10, 600});
    CompareFrames({"10,000 boxes as one 100 x 100 layer", 100, 1, 240});
    CompareAddCosts();
    return 0;
}
