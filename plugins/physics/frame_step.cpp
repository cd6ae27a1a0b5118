#include "plugins/physics/frame_step.h"

#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include <cfloat>
#include <cmath>

namespace qx::bullet {

namespace {

// Bullet offers no reader of its accumulated time; a derived class may name
// the member.
struct PendingTimeAccess : btDiscreteDynamicsWorld {
    static btScalar Of(const btDiscreteDynamicsWorld& world) {
        return world.*(&PendingTimeAccess::m_localTime);
    }
};

}  // namespace

btScalar StepForBullet(btScalar seconds, btScalar pending, btScalar fixed_step) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    btScalar most = max_pending_substeps * fixed_step;
    if (!std::isfinite(most)) most = FLT_MAX;
    // The same sum as Bullet's, so that a step within the bound stays as it is.
    if (pending + seconds > most) seconds = most - pending;
    return seconds;
}

btScalar PendingTime(const btDiscreteDynamicsWorld& world) { return PendingTimeAccess::Of(world); }

}  // namespace qx::bullet
