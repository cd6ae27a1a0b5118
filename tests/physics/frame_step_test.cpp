// The step that a frame's step becomes for Bullet: below 0 or not finite it
// is 0, and it is lowered only where Bullet's count of pending substeps would
// pass its bound; every other step is passed on bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "physics/support/shape_test_support.h"
#include "plugins/physics/frame_step.h"

namespace {

using qx::bullet::max_pending_substeps;
using qx::bullet::StepForBullet;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float sixtieth = 1.0f / 60.0f;

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FrameStep, OrdinaryStepsPassUnchanged) {
    const float steps[] = {0.0f, 1e-9f, sixtieth, 0.1f,
                           1.0f, 12.0f, 600.0f,   max_pending_substeps * sixtieth * 0.99f};
    for (float pending : {0.0f, 0.5f * sixtieth}) {
        for (float step : steps) {
            EXPECT_TRUE(SameBits(StepForBullet(step, pending, sixtieth), step))
                << step << " pending " << pending;
        }
    }
}

TEST(FrameStep, StepsBelowZeroOrNotFiniteCountAsZero) {
    for (float step : {-1e-9f, -1.0f, -2147483648.0f, nan, -nan, inf, -inf}) {
        EXPECT_EQ(StepForBullet(step, 0.25f * sixtieth, sixtieth), 0.0f) << step;
    }
}

struct BoundCase {
    const char* name;
    float step;
    float pending;
    float fixed_step;
};

// The pending time after the step is what Bullet divides by the fixed step
// and holds in an int: at the bound, never beyond it.
TEST(FrameStep, StepsThatWouldPassTheSubstepBoundAreLoweredToIt) {
    const BoundCase cases[] = {
        {"INT32_MAX seconds at 60 Hz", 2147483647.0f, 0.5f * sixtieth, sixtieth},
        {"the largest float at 60 Hz", std::numeric_limits<float>::max(), 0, sixtieth},
        {"a sixtieth with a fixed step of 1e-30", sixtieth, 0, 1e-30f},
        // The fixed step was lowered after a frame left time pending: the
        // step goes below 0 to bring the pending time back to the bound.
        {"nothing, with a sixtieth pending and a fixed step of 1e-30", 0, 0.9f * sixtieth, 1e-30f},
        {"a huge step with a huge fixed step", 3e38f, 1e38f, 1e38f},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        const float step = StepForBullet(c.step, c.pending, c.fixed_step);
        const float pending_after = c.pending + step;
        EXPECT_TRUE(std::isfinite(pending_after));
        EXPECT_LE(pending_after / c.fixed_step, 1.0001f * max_pending_substeps);
        EXPECT_GE(pending_after / c.fixed_step, 0.0f);
    }
}

TEST(FrameStep, PendingTimeIsWhatTheWorldHasNotSimulatedYet) {
    qx::shape_test::bullet_aligned_heap heap;
    qx::shape_test::bullet_world bullet;
    EXPECT_EQ(qx::bullet::PendingTime(bullet.world), 0.0f);
    bullet.world.stepSimulation(2.5f * sixtieth, 10, sixtieth);
    EXPECT_NEAR(qx::bullet::PendingTime(bullet.world), 0.5f * sixtieth, 1e-6f);
}

}  // namespace
