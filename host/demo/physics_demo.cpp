/*
 * Runs the physics scene for a set number of frames and judges the outcome. RunPhysicsDemo builds
 * a DemoScene, steps it through DriveFrame and watches the joints after every frame; at the end of
 * each simulated second, and after the last frame, it also checks the ground, casts rays and
 * prints a line. The helpers above it only gather and print figures. The final summary combines
 * the ground check, the joint watch and the optional picture into the result, while ray hits and
 * sleeping bodies are merely reported.
 */
#include "host/demo/physics_demo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "host/demo/debug_picture.h"
#include "host/demo/demo_services.h"
#include "host/demo/physics_scene.h"
#include "host/demo/scene_watch.h"
#include "host/lib/frame_driver.h"

namespace qx::demo {

namespace {

constexpr int frames_per_second = 60;
// 1/60 s, rounded up so that it is not shorter than the physics system's
// single-precision fixed step and every frame takes one step.
const time_value frame_step(0, 16'666'667);

// Layer 2 gives the mask 4. The mask has eight bits, so layers 0 to 7 can be named; a higher one
// would be cut off to an empty mask.
constexpr u8 Bit(u8 layer) { return static_cast<u8>(1u << layer); }

struct RaySweep {
    int cast = 0;
    int hits = 0;
    bool ground_hit = false;
    float pile_top = -1e30f;  // highest hit on the pile; none when no ray hit it
};

// Straight down from high above: a 3 x 3 grid over the pile that sees only
// the pile's layer, one ray that sees only the ground, and one ray above
// each layer-2 body's column that sees only layer 2.
RaySweep CastRays(core::IPhysicSystem& system, const DemoScene& scene) {
    // The grid's rays stand at -2, 0 and 2 on both axes, near the outer columns of the pile, which
    // start about 1.95 from the middle. From height 60 a reach of 100 goes down to y -40.
    RaySweep sweep;
    const Vector3 down(0.0f, -1.0f, 0.0f);
    constexpr float height = 60.0f;
    constexpr float reach = 100.0f;
    core::PhysicTrace trace;
    for (int row = -1; row <= 1; ++row) {
        for (int column = -1; column <= 1; ++column) {
            ++sweep.cast;
            if (!system.Raycast({2.0f * column, height, 2.0f * row}, down, trace, Bit(pile_layer),
                                reach))
                continue;
            ++sweep.hits;
            sweep.pile_top = std::max(sweep.pile_top, trace.position.y);
        }
    }
    ++sweep.cast;
    // The hit must also be on the ground's own node; a hit on anything else leaves the ray counted
    // as cast but missed.
    if (system.Raycast({0.5f, height, 0.5f}, down, trace, Bit(ground_layer), reach) &&
        trace.node == scene.ground.node) {
        ++sweep.hits;
        sweep.ground_hit = true;
    }
    // The position is read anew for each sweep, because these bodies have moved since they were
    // placed.
    for (const SceneBody& ghost : scene.ghosts) {
        const Vector3 at = WorldPosition(*ghost.node);
        ++sweep.cast;
        if (system.Raycast({at.x, height, at.z}, down, trace, Bit(ghost_layer), reach))
            ++sweep.hits;
    }
    return sweep;
}

// The pointers lead into the scene's own vectors, so call this only after Build has filled them
// and drop the result before the scene goes. The static ground is left out, since it would distort
// the count of awake and asleep bodies.
std::vector<const SceneBody*> MovingBodies(const DemoScene& scene) {
    std::vector<const SceneBody*> bodies;
    for (const auto* group : {&scene.pile, &scene.chain, &scene.ghosts})
        for (const SceneBody& body : *group) bodies.push_back(&body);
    bodies.push_back(&scene.d6_box);
    return bodies;
}

struct Census {
    int awake = 0;
    int asleep = 0;
    u32 pairs = 0;
    u32 contacts = 0;
};

Census TakeCensus(core::IPhysicSystem& system, const std::vector<const SceneBody*>& bodies) {
    Census census;
    // The conditional picks one of the two counters itself, not a copy, and the increment applies
    // to it.
    for (const SceneBody* body : bodies)
        (system.IsSleeping(body->body) ? census.asleep : census.awake)++;
    // current_pairs selects which of the system's pair lists to read, so it has to be looked up at
    // each census.
    const auto& pairs = system.collision_pairs[system.current_pairs];
    census.pairs = pairs.size();
    for (const core::CollisionPair& pair : pairs) census.contacts += pair.contact_count;
    return census;
}

const char* Bodies(size_t n) { return n == 1 ? "body" : "bodies"; }

float Speed(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

void PrintPileSummary(core::IPhysicSystem& system, const DemoScene& scene) {
    // A pile of 0 bodies is a permitted setting, and the averages below divide by the pile's size.
    if (scene.pile.empty()) {
        std::printf("  pile: no bodies\n");
        return;
    }
    // The bounds start far outside the scene, the wrong way round, so that the first body replaces
    // both of them.
    Vector3 sum, low(1e30f, 1e30f, 1e30f), high(-1e30f, -1e30f, -1e30f);
    int asleep = 0;
    float fastest = 0.0f;
    for (const SceneBody& body : scene.pile) {
        const Vector3 at = WorldPosition(*body.node);
        sum = Vector3(sum.x + at.x, sum.y + at.y, sum.z + at.z);
        low = Vector3(std::min(low.x, at.x), std::min(low.y, at.y), std::min(low.z, at.z));
        high = Vector3(std::max(high.x, at.x), std::max(high.y, at.y), std::max(high.z, at.z));
        if (system.IsSleeping(body.body)) ++asleep;
        fastest = std::max(fastest, Speed(system.GetLinearVelocity(body.body)));
    }
    const float n = static_cast<float>(scene.pile.size());
    // One body still awake is enough for "settling". The width is measured between centres, so the
    // pile itself reaches further by the size of its outer bodies.
    std::printf(
        "  pile: %zu %s %s around (%.2f, %.2f, %.2f), centres from y %.2f to %.2f, %.1f x %.1f "
        "wide;"
        " %d asleep, fastest %.2f m/s\n",
        scene.pile.size(), Bodies(scene.pile.size()),
        asleep == static_cast<int>(scene.pile.size()) ? "came to rest" : "settling", sum.x / n,
        sum.y / n, sum.z / n, low.y, high.y, high.x - low.x, high.z - low.z, asleep, fastest);
}

// "step ms": the host's wall time for a frame's update and commit, waits
// included, averaged over the second.
void PrintHeader() {
    std::printf("   time  awake asleep  pairs contacts  step ms   rays  pile top\n");
}

void PrintSecond(int frame, const Census& census, double step_ms, const RaySweep& rays) {
    // Seven characters wide like the "%7.2f" that replaces it, which keeps the column straight.
    // The test sits well above the starting value of -1e30, so it needs no exact comparison of
    // floats.
    char top[16] = "      -";
    if (rays.pile_top > -1e29f) std::snprintf(top, sizeof top, "%7.2f", rays.pile_top);
    std::printf("%6.2f s %6d %6d %6u %8u %8.2f  %2d/%-2d  %s\n",
                static_cast<double>(frame) / frames_per_second, census.awake, census.asleep,
                census.pairs, census.contacts, step_ms, rays.hits, rays.cast, top);
}

}  // namespace

// settings.frames must be at least 1, since the summary divides by it. The picture's output file
// stays the caller's and has to outlive the call.
PhysicsResult RunPhysicsDemo(core::IPhysicSystemPlugin& plugin, DemoServices& services,
                             const PhysicsSettings& settings) {
    // The picture's render system outlives the physics system; the physics
    // system is released only once the last draw it queued has run.
    std::unique_ptr<DebugPicture> picture;
    if (settings.picture) {
        picture = std::make_unique<DebugPicture>(services.scheduler,
                                                 static_cast<u32>(settings.picture_width),
                                                 static_cast<u32>(settings.picture_height));
    }
    DemoScene scene(plugin);
    // Locals are destroyed in reverse order: this one settles the picture, then the scene lets go
    // of the physics system, then the picture itself goes. That holds for the early return below
    // too, so keep the order of these declarations.
    struct SettleBeforeRelease {
        DebugPicture* picture;
        ~SettleBeforeRelease() {
            if (picture) picture->Settle();
        }
    } settle_first{picture.get()};
    if (!scene.Build(settings.bodies)) {
        std::fprintf(stderr,
                     "qxhost: the physics plug-in made no physics system, or memory ran out\n");
        return PhysicsResult::Unavailable;
    }
    core::IPhysicSystem& system = scene.System();
    const Vector3 gravity = system.GetGravity();
    std::printf("physics: %s, gravity (%.2f, %.2f, %.2f), step %.2f ms, %u worker(s)\n",
                system.GetImplementationName().text(), gravity.x, gravity.y, gravity.z,
                system.fixed_timestep * 1000.0f, services.scheduler.worker_count);
    std::printf(
        "  scene: triangle-mesh ground, %zu bodies in the pile, a chain of %zu on spherical joints,"
        " a box on a 6-DOF joint, %zu bodies on layer %d\n",
        scene.pile.size(), scene.chain.size(), scene.ghosts.size(), ghost_layer);

    // Stays null without a picture, and is handed to the frame driver either way.
    render::RenderSystem* debug_render_system = nullptr;
    if (picture) {
        system.debug_visuals = true;
        debug_render_system = picture->RenderSystem();
    }

    const std::vector<const SceneBody*> moving = MovingBodies(scene);
    host::SceneTransformSystem* const transform_systems[] = {&scene.Transforms()};
    JointWatch joints;
    GroundCheck first_fall;    // the first time anything was found below the ground
    // Frames are counted from 1, which leaves 0 free as the mark.
    int first_fall_frame = 0;  // 0 while nothing was
    // Declared outside the loop because the summary prints the last sweep.
    RaySweep rays;
    double second_ms = 0.0, total_ms = 0.0, slowest_ms = 0.0;
    int frames_in_second = 0;
    if (!settings.quiet) PrintHeader();
    const auto started = std::chrono::steady_clock::now();
    for (int frame = 1; frame <= settings.frames; ++frame) {
        // Outside the frame's time: the wait for the last frame's picture.
        if (picture && system.debug_visuals) picture->BeginFrame(frame == settings.frames);
        // Only the frame driver is timed. The log flush, joint watch, ground check and ray casts
        // come after the measurement and show up in the total wall time alone.
        const auto before = std::chrono::steady_clock::now();
        host::DriveFrame(system, frame_step, transform_systems, debug_render_system);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before)
                .count();
        second_ms += ms;
        total_ms += ms;
        slowest_ms = std::max(slowest_ms, ms);
        ++frames_in_second;
        services.Tick();
        // Watched after every frame, whereas the ground is checked at most once a second.
        joints.Observe(scene);
        // The last frame reports even in mid-second: 90 frames give lines at 1.00 s and 1.50 s,
        // the second averaged over 30 frames.
        if (frame % frames_per_second == 0 || frame == settings.frames) {
            // Once a fall is found the first finding is kept and the check is skipped. The noted
            // frame is when it was noticed: a body reported at 3.00 s may have fallen at any time
            // after the check at 2.00 s.
            if (first_fall_frame == 0) {
                first_fall = CheckGround(scene);
                if (first_fall.fell_through) first_fall_frame = frame;
            }
            // Cast even when quiet, since the summary needs the result; the census is taken here
            // only for the printed line.
            rays = CastRays(system, scene);
            if (!settings.quiet)
                PrintSecond(frame, TakeCensus(system, moving), second_ms / frames_in_second, rays);
            second_ms = 0.0;
            frames_in_second = 0;
        }
    }
    const double wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // The loop stops checking after the first fall, so the full count of fallen bodies has to be
    // taken here.
    const GroundCheck ground = CheckGround(scene);
    if (ground.fell_through && first_fall_frame == 0) {
        first_fall = ground;
        first_fall_frame = settings.frames;
    }
    const Census census = TakeCensus(system, moving);
    std::printf(
        "summary after %d frames (%.2f s simulated in %.2f s, step %.2f ms on average, %.2f ms at "
        "most):\n",
        settings.frames, static_cast<double>(settings.frames) / frames_per_second, wall_s,
        total_ms / settings.frames, slowest_ms);
    PrintPileSummary(system, scene);
    std::printf(
        "  bodies: %d awake, %d asleep; %u pairs with %u contacts; last rays %d of %d hit%s\n",
        census.awake, census.asleep, census.pairs, census.contacts, rays.hits, rays.cast,
        rays.ground_hit ? "" : " (the ground ray missed)");
    // The count comes from this last check, but the name and the time come from the first one that
    // found a fall.
    if (ground.fell_through)
        std::printf(
            "  ground: FAILED, %d %s fell through or off it, %s first (noticed at %.2f s)\n",
            ground.fell_through, Bodies(ground.fell_through), first_fall.first_fallen.c_str(),
            static_cast<double>(first_fall_frame) / frames_per_second);
    else
        std::printf("  ground: nothing fell through; lowest centre %.2f above it (%s)\n",
                    ground.lowest_clearance, ground.lowest.c_str());
    std::printf("  chain: %zu spherical joints, widest gap %.3f (apart beyond %.2f)%s\n",
                scene.chain_joints.size(), joints.widest_chain_gap, JointTolerance::chain_gap,
                joints.ChainApart() ? ", FAILED: a joint came apart" : "");
    std::printf(
        "  6-DOF: pivot at most %.3f from its anchor (slide limit %.2f), swing at most %.3f rad "
        "(limit %.2f)%s\n",
        joints.widest_d6_offset, D6Limits::slide, joints.widest_d6_swing, D6Limits::swing,
        joints.D6Apart() ? ", FAILED: the joint came apart" : "");
    // Starts as true so that a run without a picture is not failed for it.
    bool picture_written = true;
    if (picture) {
        // Needs the physics system and the scene still alive, and comes before the verdict because
        // a picture that was not written fails the run.
        picture_written = picture->Finish(system, services.imgui, *settings.picture);
        if (picture_written)
            std::printf("  picture: %d x %d, debug visuals and panel, written to %s\n",
                        settings.picture_width, settings.picture_height,
                        settings.picture->Path().c_str());
        else
            std::fprintf(stderr, "qxhost: %s\n", settings.picture->Error().c_str());
    }
    // A missed ground ray is mentioned in the summary but does not count here, and neither does a
    // pile that is still settling.
    const bool ok =
        ground.fell_through == 0 && !joints.ChainApart() && !joints.D6Apart() && picture_written;
    std::printf("  physics %s\n", ok ? "ok" : "FAILED");
    return ok ? PhysicsResult::Ok : PhysicsResult::CheckFailed;
}

}  // namespace qx::demo
