// The physics system's debug panel in the host's Dear ImGui frame, and the
// debug-visuals request.
#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/format.h"
#include "foundation/platform/scoped_lock.h"
#include "imgui.h"
#include "plugins/physics/debug_draw.h"
#include "plugins/physics/physic_system.h"

namespace qx::bullet {

namespace {

// The last step's duration in milliseconds, as the panel shows it: whole
// microseconds (in 64 bits, so that long steps do not overflow) scaled in
// single precision.
f32 StepMilliseconds(const time_value& duration) {
    const i64 microseconds =
        static_cast<i64>(duration.seconds) * 1000000 + duration.nanoseconds / 1000;
    return static_cast<f32>(microseconds) * 0.001f;
}

// Steps per second of a fixed step, rounded in single precision and truncated;
// 0 for a step that has no rate an int can hold (not finite, not positive, or
// so small that the rate leaves the int range).
int StepFrequency(f32 fixed_timestep) {
    if (!std::isfinite(fixed_timestep) || !(fixed_timestep > 0.0f)) return 0;
    const f32 rate = 1.0f / fixed_timestep + 0.5f;
    if (!(rate < 2147483648.0f)) return 0;
    return static_cast<int>(rate);
}

constexpr int min_frequency = 1;
constexpr int max_frequency = 1000;

// Wireframes, feature texts, contact points, constraints and their limits.
constexpr int debug_visuals_mode =
    btIDebugDraw::DBG_DrawWireframe | btIDebugDraw::DBG_DrawFeaturesText |
    btIDebugDraw::DBG_DrawContactPoints | btIDebugDraw::DBG_DrawConstraints |
    btIDebugDraw::DBG_DrawConstraintLimits;
static_assert(debug_visuals_mode == 0x180D);

}  // namespace

void PhysicSystem::DrawImGui() {
    const string& implementation = GetImplementationName();
    ImGui::Text("Implementation: %s", implementation.text() ? implementation.text() : "");
    ImGui::Checkbox("Enable debug visuals", &debug_visuals);
    ImGui::Separator();
    ImGui::Text("Simulate: %.2f ms", static_cast<double>(StepMilliseconds(last_step_duration)));

    // Recomputed from the step every frame: an edit shows only once the
    // commit has applied the posted step.
    int frequency = StepFrequency(fixed_timestep);
    if (ImGui::InputInt("Frequency", &frequency, 1, 10, 0)) {
        frequency = std::clamp(frequency, min_frequency, max_frequency);
        PostFixedTimestep(1.0f / static_cast<f32>(frequency));
    }
    ImGui::Separator();

    const string contacts = FormatCount(static_cast<i32>(contact_count));
    ImGui::Text("Contact count: %s", contacts.text() ? contacts.text() : "");
    ImGui::Text("Collision object count: %d", world->getNumCollisionObjects());
    ImGui::Text("Constraint count: %d", world->getNumConstraints());
    ImGui::Text("Tracked pair count: %d", static_cast<int>(collision_pairs[current_pairs].size()));
}

void PhysicSystem::DrawDebugVisuals(render::RenderSystem* render_system) {
    scoped_lock held(lock);
    if (auto* drawer = static_cast<DebugDraw*>(world->getDebugDrawer())) {
        // Bullet draws into the drawer under this lock and the engine's, so
        // the render worker only ever finds whole frames; then one call is
        // queued for it. The drawer keeps the render system of the first
        // request; this one's is not used.
        {
            scoped_lock frame(drawer->engine.lock);
            world->debugDrawWorld();
        }
        drawer->Flush();
        return;
    }
    // The first request only installs the drawer: the first picture comes
    // with the next one.
    auto* drawer = new (std::nothrow) DebugDraw(render_system);
    if (!drawer) return;
    drawer->setDebugMode(debug_visuals_mode);
    world->setDebugDrawer(drawer);
}

}  // namespace qx::bullet
