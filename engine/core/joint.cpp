/*
 * Gives both joint kinds their registry type at construction and their short name on request.
 */
#include "core/joint.h"

namespace qx::core {

Joint::~Joint() = default;

SphericalJoint::SphericalJoint() { type = GetOrCreateRegistryType("qx::core::SphericalJoint"); }
D6Joint::D6Joint() { type = GetOrCreateRegistryType("qx::core::D6Joint"); }

const string& SphericalJoint::GetTypeName() const {
    // IsJoint matches this exact text; under an unknown name AddComponent would ignore the joint.
    static const string name("SphericalJoint");
    return name;
}

const string& D6Joint::GetTypeName() const {
    static const string name("D6Joint");
    return name;
}

}  // namespace qx::core
