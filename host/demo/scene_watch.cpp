/*
 * Measures the demo's scene through the world matrices of its nodes and changes nothing in it.
 * JointWatch::Observe turns both pivots of a joint into world points and keeps the widest distance
 * seen, so repeated calls add up to one worst case. CheckGround starts from a fresh result and
 * judges the bodies as they stand at the call.
 */
#include "host/demo/scene_watch.h"

#include <cmath>

#include "core/transform.h"
#include "foundation/math/matrix.h"
#include "host/demo/bowl_ground.h"

namespace qx::demo {

namespace {

constexpr float below_ground_margin = 0.2f;

float Distance(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Matrix4 WorldOf(const host::SceneNode& node) {
    const core::Transform* transform = node.GetTransform();
    return transform ? transform->GetWorld() : Matrix4();
}

// Keeps the larger of the two; a value that is not finite counts as huge.
bool Widen(float& widest, float value) {
    // 1e30 exceeds every tolerance and stays the maximum. A stored NaN would be replaced by the
    // next value, since comparisons with it are false.
    if (!std::isfinite(value)) value = 1e30f;
    if (value <= widest) return false;
    widest = value;
    return true;
}

float JointGap(const SceneJoint& joint) {
    return Distance(WorldPoint(*joint.own, joint.joint->pivot_a),
                    WorldPoint(*joint.other, joint.joint->pivot_b));
}

void Check(const SceneBody& body, GroundCheck& result) {
    const Vector3 at = WorldPosition(*body.node);
    const float clearance = at.y - BowlGround::Height(at.x, at.z);
    // A NaN clearance fails the < test, so it needs its own check to count as fallen.
    const bool fallen = !BowlGround::Covers(at.x, at.z) || clearance < -below_ground_margin ||
                        !std::isfinite(clearance);
    if (fallen && result.fell_through++ == 0) result.first_fallen = body.node->name.text();
    if (clearance < result.lowest_clearance) {
        result.lowest_clearance = clearance;
        result.lowest = body.node->name.text();
    }
}

}  // namespace

Vector3 WorldPosition(const host::SceneNode& node) { return WorldOf(node).GetTranslation(); }

Vector3 WorldPoint(const host::SceneNode& node, const Vector3& local) {
    return local * WorldOf(node);
}

void JointWatch::Observe(const DemoScene& scene) {
    for (size_t i = 0; i < scene.chain_joints.size(); ++i) {
        if (Widen(widest_chain_gap, JointGap(scene.chain_joints[i])))
            widest_chain_joint = static_cast<int>(i);
    }
    if (scene.d6_joint.joint) {
        Widen(widest_d6_offset, JointGap(scene.d6_joint));
        // The box's Y axis turned about Z by a gives (-sin a, cos a, 0).
        const Matrix4 world = WorldOf(*scene.d6_box.node);
        // -m01 is sin a and m11 is cos a: for a = -0.3 atan2 gives -0.3, and 0.3 is kept because
        // the limit holds either way.
        Widen(widest_d6_swing, std::fabs(std::atan2(-world.m01, world.m11)));
    }
}

GroundCheck CheckGround(const DemoScene& scene) {
    GroundCheck result;
    for (const auto* group : {&scene.pile, &scene.chain, &scene.ghosts})
        for (const SceneBody& body : *group) Check(body, result);
    if (scene.d6_box.node) Check(scene.d6_box, result);
    return result;
}

}  // namespace qx::demo
