#pragma once
// The frame's step as the world is given it. Bullet adds each step to the
// time it has not yet simulated and turns that into a count of fixed substeps
// held in an int: a negative step would hold the world still until later
// frames have made up for it, and a huge one (or a tiny fixed step) would
// overflow the count and stop the world for good.
#include <LinearMath/btScalar.h>

class btDiscreteDynamicsWorld;

namespace qx::bullet {

// The most substeps that the time Bullet holds may amount to after a step
// (it simulates at most max_substeps of them and drops the rest): at 60 Hz,
// every frame step of up to about 18 minutes is passed on as it is.
inline constexpr int max_pending_substeps = 1 << 16;

// The step given to Bullet for a frame step of `seconds`, with `pending`
// seconds not yet simulated and a finite fixed step above 0: 0 for a step
// below 0 or not finite; otherwise the step, lowered (below 0 if need be, when
// a smaller fixed step makes the pending time too much already) so that the
// pending time stays within max_pending_substeps fixed steps. Every step that
// keeps within that bound is returned unchanged.
btScalar StepForBullet(btScalar seconds, btScalar pending, btScalar fixed_step);

// The time that the world has accumulated and not yet simulated.
btScalar PendingTime(const btDiscreteDynamicsWorld& world);

}  // namespace qx::bullet
