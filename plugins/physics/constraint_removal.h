#pragma once
// Taking the constraints on some bodies out of the world, as the commit does
// before the bodies are deleted or leave the world.
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include "plugins/physics/physic_system_handles.h"

namespace qx::bullet {

// Takes every constraint of the world that is on a body `on_body(const
// btRigidBody&)` accepts out of it. A joint's own constraint is deleted
// through its handle, which `untied(JointHandle&)` is then given (the joint
// keeps its handle, without constraint); any other constraint is deleted.
template <typename OnBody, typename Untied>
void RemoveConstraintsOn(btDiscreteDynamicsWorld& world, OnBody on_body, Untied untied) {
    for (int i = world.getNumConstraints() - 1; i >= 0; --i) {
        btTypedConstraint* constraint = world.getConstraint(i);
        if (!on_body(constraint->getRigidBodyA()) && !on_body(constraint->getRigidBodyB()))
            continue;
        world.removeConstraint(constraint);
        JointHandle* owner = JointHandleOf(*constraint);
        if (owner && owner->constraint.get() == constraint) {
            owner->constraint = nullptr;
            untied(*owner);
        } else {
            delete constraint;
        }
    }
}

}  // namespace qx::bullet
