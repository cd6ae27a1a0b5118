#pragma once
// What the demo checks in its scene while it runs: how far each joint's two
// pivots have drifted apart, and whether any body ended up below the ground.
#include <string>

#include "host/demo/physics_scene.h"

namespace qx::demo {

// Drift beyond which a joint counts as come apart: a tenth of the chain's
// link spacing would already show; these leave room for the solver's give
// under a swinging load.
struct JointTolerance {
    static constexpr float chain_gap = 0.2f;   // pivot to pivot
    static constexpr float d6_offset = 0.15f;  // beyond the slide limit
    static constexpr float d6_swing = 0.15f;   // radians beyond the swing limit
};

// The node's origin in world space (its transform system's world matrix).
Vector3 WorldPosition(const host::SceneNode& node);
// A point given in the node's frame, in world space.
Vector3 WorldPoint(const host::SceneNode& node, const Vector3& local);

// The largest drift of every joint, kept over all the frames watched.
class JointWatch {
public:
    // Measures the joints of the scene as they stand now.
    void Observe(const DemoScene& scene);

    float widest_chain_gap = 0.0f;
    int widest_chain_joint = -1;    // index into DemoScene::chain_joints
    float widest_d6_offset = 0.0f;  // pivot to anchor
    float widest_d6_swing = 0.0f;   // |angle| about Z

    bool ChainApart() const { return widest_chain_gap > JointTolerance::chain_gap; }
    bool D6Apart() const {
        return widest_d6_offset > D6Limits::slide + JointTolerance::d6_offset ||
               widest_d6_swing > D6Limits::swing + JointTolerance::d6_swing;
    }
};

struct GroundCheck {
    int fell_through = 0;            // centres below the surface, or off the ground
    float lowest_clearance = 1e30f;  // centre height above the bowl, over all bodies
    std::string lowest;              // name of the body it belongs to
    std::string first_fallen;        // name of the first body that fell through
};

// A body whose centre lies below the bowl (by more than a small margin), or
// beside it, has fallen through.
GroundCheck CheckGround(const DemoScene& scene);

}  // namespace qx::demo
