#pragma once
// The physics half of the demo: the scene of DemoScene run for a number of
// frames at 60 Hz through the host's frame driver, one report line per
// simulated second (with ray casts into the scene), and a summary of where
// everything came to rest. Bodies that fell through the ground and joints
// that came apart fail the run.
#include "core/physic_system_plugin.h"

namespace qx::demo {

class DemoServices;

struct PhysicsSettings {
    int frames = 1200;
    int bodies = 120;
    bool quiet = false;
};

enum class PhysicsResult {
    Ok,
    CheckFailed,  // something fell through the ground or a joint came apart
    Unavailable,  // the plug-in made no physics system, or memory ran out
};

PhysicsResult RunPhysicsDemo(core::IPhysicSystemPlugin& plugin, DemoServices& services,
                             const PhysicsSettings& settings);

}  // namespace qx::demo
