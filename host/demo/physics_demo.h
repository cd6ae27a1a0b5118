#pragma once
// The physics half of the demo: the scene of DemoScene run for a number of
// frames at 60 Hz through the host's frame driver, one report line per
// simulated second (with ray casts into the scene), and a summary of where
// everything came to rest. Bodies that fell through the ground and joints
// that came apart fail the run.
#include <string>

#include "core/physic_system_plugin.h"
#include "host/lib/output_file.h"

namespace qx::demo {

class DemoServices;

struct PhysicsSettings {
    int frames = 1200;
    int bodies = 120;
    bool quiet = false;
    // Created: debug visuals on, and a picture of the last frame written there.
    host::OutputFile* picture = nullptr;
    int picture_width = 960;
    int picture_height = 540;
};

enum class PhysicsResult {
    Ok,
    CheckFailed,  // something fell through the ground, a joint came apart, or the picture was not written
    Unavailable,  // the plug-in made no physics system, or memory ran out
};

PhysicsResult RunPhysicsDemo(core::IPhysicSystemPlugin& plugin, DemoServices& services,
                             const PhysicsSettings& settings);

}  // namespace qx::demo
