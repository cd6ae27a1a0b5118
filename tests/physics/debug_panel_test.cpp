// The physics debug panel drawn headlessly on the host's Dear ImGui context:
// its text read back through ImGui's log, its checkbox and frequency buttons
// pressed, and the frequency typed; a new step reaches the system only
// through its commit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/ConstraintSolver/btPoint2PointConstraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/physic_system.h"
#include "host/lib/host_imgui.h"
#include "host/lib/host_log.h"
#include "host/lib/host_scheduler.h"
#include "host/lib/host_type_registry.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "physics/support/installed_services.h"
#include "plugins/physics/imgui_binding.h"
#include "plugins/physics/physic_system.h"

namespace physics_test {
namespace {

using qx::u32;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

constexpr int tab_key = 9;

// A host ImGui context bound as the plug-in binds it, set up for headless
// frames: no ini or log file, a display, a built font atlas and a key map.
class HeadlessImGui {
public:
    HeadlessImGui() {
        qx::BindImGuiContext(&imgui.Service());
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(1024, 768);
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        io.KeyMap[ImGuiKey_Tab] = tab_key;
        io.KeyMap[ImGuiKey_Enter] = 13;
        io.KeyMap[ImGuiKey_Backspace] = 8;
    }
    ~HeadlessImGui() { qx::g_imgui_service = nullptr; }

    // One frame with the panel in a window big enough that nothing is clipped
    // (clipped items are not logged). `before` runs inside the window ahead of
    // the panel. Returns what the panel logged.
    std::string Frame(qx::core::SceneSystem& system, const std::function<void()>& before = {}) {
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({600, 400});
        ImGui::Begin("Physics");
        if (before) before();
        ImGui::LogToBuffer();
        system.DrawImGui();
        std::string text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
        return text;
    }

    // Presses the item named by id (an ID of the panel's window): activated in
    // one frame, pressed in the next, whose text is returned.
    std::string Press(qx::core::SceneSystem& system, const std::function<ImGuiID()>& id) {
        Frame(system, [&] { ImGui::ActivateItem(id()); });
        return Frame(system);
    }

    // Focuses the panel's first tab stop, the frequency field, with its text
    // selected, then types text one character per frame.
    void Type(qx::core::SceneSystem& system, const std::string& text) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[tab_key] = true;
        Frame(system);
        io.KeysDown[tab_key] = false;
        Frame(system);
        for (char c : text) {
            io.AddInputCharacter(static_cast<unsigned>(c));
            Frame(system);
        }
    }

private:
    qx::host::HostImGui imgui;
};

ImGuiID CheckboxId() { return ImGui::GetID("Enable debug visuals"); }

// The ID of one of the frequency field's step buttons ("+" or "-").
std::function<ImGuiID()> FrequencyButton(const char* label) {
    return [label] {
        ImGui::PushID("Frequency");
        const ImGuiID id = ImGui::GetID(label);
        ImGui::PopID();
        return id;
    };
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The logged line that starts with prefix, or "" when there is none.
std::string LineStartingWith(const std::string& text, const std::string& prefix) {
    for (const std::string& line : Lines(text)) {
        if (line.rfind(prefix, 0) == 0) return line;
    }
    return "";
}

// A physics system on a host with the given number of workers.
class PanelHost {
protected:
    explicit PanelHost(u32 workers) : scheduler(workers) { system = qx::bullet::NewPhysicSystem(); }
    ~PanelHost() { system = nullptr; }

    qx::bullet::PhysicSystem& physics() { return static_cast<qx::bullet::PhysicSystem&>(*system); }

    void Commit() {
        system->Commit();
        system->IsCommitDone(true);
    }

    qx::host::HostLog log;
    qx::host::HostTypeRegistry registry;
    qx::host::HostScheduler scheduler;
    InstalledServices installed{registry, scheduler};
    qx::shared_ptr<qx::core::IPhysicSystem> system;
};

class DebugPanel : public PanelHost, public ::testing::TestWithParam<u32> {
protected:
    DebugPanel() : PanelHost(GetParam()) {}
};

// The panel posts from the interface thread; the commit applies the step on
// a worker.
class DebugPanelPostingConcurrency : public PanelHost, public ::testing::TestWithParam<u32> {
protected:
    DebugPanelPostingConcurrency() : PanelHost(GetParam()) {}
};

// ---------------------------------------------------------------------------

TEST_P(DebugPanel, ANewSystemShowsItsWidgetsInOrder) {
    HeadlessImGui imgui;
    const std::string expected =
        "Implementation: Bullet\n"
        "[ ] Enable debug visuals\n"
        "--------------------------------\n"
        "Simulate: 0.00 ms\n"
        "{ 60 } [ - ] [ + ] Frequency\n"
        "--------------------------------\n"
        "Contact count: 0\n"
        "Collision object count: 0\n"
        "Constraint count: 0\n"
        "Tracked pair count: 0";
    EXPECT_EQ(imgui.Frame(*system), expected) << "first frame (the window is still hidden)";
    EXPECT_EQ(imgui.Frame(*system), expected);
}

TEST_P(DebugPanel, FieldsAreShownInTheirFormats) {
    HeadlessImGui imgui;
    const struct {
        std::function<void(qx::bullet::PhysicSystem&)> set;
        const char* line;
    } cases[] = {
        {[](auto& s) {
             s.last_step_duration = {0, 2500000};
         },
         "Simulate: 2.50 ms"},
        {[](auto& s) {
             s.last_step_duration = {0, 15678000};
         },
         "Simulate: 15.68 ms"},
        {[](auto& s) {
             s.last_step_duration = {1, 500};
         },
         "Simulate: 1000.00 ms"},  // below a microsecond: dropped
        {[](auto& s) {
             s.last_step_duration = {0, 999};
         },
         "Simulate: 0.00 ms"},
        {[](auto& s) {
             s.last_step_duration = {3000, 0};
         },
         "Simulate: 3000000.25 ms"},  // past 2^31 microseconds
        {[](auto& s) { s.fixed_timestep = 1.0f / 60; }, "{ 60 } [ - ] [ + ] Frequency"},
        {[](auto& s) { s.fixed_timestep = 0.4f; }, "{ 3 } [ - ] [ + ] Frequency"},  // 2.5 + 0.5
        {[](auto& s) { s.fixed_timestep = 0.016f; },
         "{ 62 } [ - ] [ + ] Frequency"},  // 62.999996 truncated
        {[](auto& s) { s.fixed_timestep = 1.0f; }, "{ 1 } [ - ] [ + ] Frequency"},
        {[](auto& s) { s.fixed_timestep = 0.001f; }, "{ 1000 } [ - ] [ + ] Frequency"},
        // Steps without a rate an int can hold show 0.
        {[](auto& s) { s.fixed_timestep = 0.0f; }, "{ 0 } [ - ] [ + ] Frequency"},
        {[](auto& s) { s.fixed_timestep = -1.0f / 60; }, "{ 0 } [ - ] [ + ] Frequency"},
        {[](auto& s) { s.fixed_timestep = nan; }, "{ 0 } [ - ] [ + ] Frequency"},
        {[](auto& s) { s.fixed_timestep = inf; }, "{ 0 } [ - ] [ + ] Frequency"},
        {[](auto& s) { s.fixed_timestep = 1e-12f; }, "{ 0 } [ - ] [ + ] Frequency"},
        {[](auto& s) { s.contact_count = 999; }, "Contact count: 999"},
        {[](auto& s) { s.contact_count = 1500; }, "Contact count: 1.5K"},
        {[](auto& s) { s.contact_count = 2500000; }, "Contact count: 2.5M"},
        {[](auto& s) { s.debug_visuals = true; }, "[x] Enable debug visuals"},
    };
    for (const auto& c : cases) {
        system = qx::bullet::NewPhysicSystem();
        c.set(physics());
        EXPECT_THAT(Lines(imgui.Frame(*system)), ::testing::Contains(c.line));
    }
}

TEST_P(DebugPanel, CountsComeFromTheWorldAndTheFrontPairBuffer) {
    HeadlessImGui imgui;
    btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
    btRigidBody a(1, nullptr, &box);
    btRigidBody b(1, nullptr, &box);
    btRigidBody c(0, nullptr, &box);
    btPoint2PointConstraint joint(a, b, btVector3(0, 1, 0), btVector3(0, -1, 0));
    btDiscreteDynamicsWorld& world = *physics().world.get();
    world.addRigidBody(&a);
    world.addRigidBody(&b);
    world.addRigidBody(&c);
    world.addConstraint(&joint);
    physics().collision_pairs[0].push_back({});
    physics().collision_pairs[0].push_back({});
    for (int i = 0; i < 5; ++i) physics().collision_pairs[1].push_back({});

    const std::string front0 = imgui.Frame(*system);
    EXPECT_EQ(LineStartingWith(front0, "Collision object count:"), "Collision object count: 3");
    EXPECT_EQ(LineStartingWith(front0, "Constraint count:"), "Constraint count: 1");
    EXPECT_EQ(LineStartingWith(front0, "Tracked pair count:"), "Tracked pair count: 2");
    physics().current_pairs = 1;
    EXPECT_EQ(LineStartingWith(imgui.Frame(*system), "Tracked pair count:"),
              "Tracked pair count: 5");

    world.removeConstraint(&joint);
    world.removeRigidBody(&c);
    world.removeRigidBody(&b);
    world.removeRigidBody(&a);
}

TEST_P(DebugPanel, TheCheckboxSwitchesDebugVisuals) {
    HeadlessImGui imgui;
    imgui.Frame(*system);
    std::string text = imgui.Press(*system, CheckboxId);
    EXPECT_TRUE(system->debug_visuals);
    EXPECT_EQ(LineStartingWith(text, "[x]"), "[x] Enable debug visuals");
    text = imgui.Press(*system, CheckboxId);
    EXPECT_FALSE(system->debug_visuals);
    EXPECT_EQ(LineStartingWith(text, "[ ]"), "[ ] Enable debug visuals");
}

// ---------------------------------------------------------------------------

TEST_P(DebugPanelPostingConcurrency, AStepButtonQueuesTheNewStepForTheNextCommit) {
    const struct {
        float step;
        const char* button;
        bool ctrl;  // the fast step of 10
        float queued;
    } cases[] = {
        {1.0f / 60, "+", false, 1.0f / 61}, {1.0f / 60, "-", false, 1.0f / 59},
        {1.0f / 60, "+", true, 1.0f / 70},  {1.0f / 60, "-", true, 1.0f / 50},
        {1.0f, "-", false, 1.0f},      // 0 is raised to 1
        {0.001f, "+", false, 0.001f},  // 1001 is lowered to 1000
        {0.0f, "+", false, 1.0f},      // from the 0 an invalid step shows
        {0.4f, "+", false, 0.25f},     // shown 3, pressed to 4
    };
    for (const auto& c : cases) {
        system = qx::bullet::NewPhysicSystem();
        system->fixed_timestep = c.step;
        HeadlessImGui imgui;
        imgui.Frame(*system);
        ImGui::GetIO().KeyCtrl = c.ctrl;
        const std::string before = LineStartingWith(imgui.Frame(*system), "{");
        const std::string pressed =
            LineStartingWith(imgui.Press(*system, FrequencyButton(c.button)), "{");
        ImGui::GetIO().KeyCtrl = false;
        // Not applied yet: the field still shows the step the system has.
        EXPECT_EQ(system->fixed_timestep, c.step) << c.button << " from " << c.step;
        EXPECT_EQ(pressed, before);
        // Whatever the step is when the commit runs, the queued one replaces it.
        system->fixed_timestep = 0.5f;
        Commit();
        EXPECT_EQ(system->fixed_timestep, c.queued)
            << c.button << (c.ctrl ? " with ctrl" : "") << " from " << c.step;
    }
}

TEST_P(DebugPanelPostingConcurrency,
       TypingQueuesTheClampedFrequencyOfEachKeystrokeAndTheLastOneWins) {
    const struct {
        const char* typed;
        float queued;
    } cases[] = {
        {"120", 1.0f / 120}, {"5000", 1.0f / 1000}, {"0", 1.0f}, {"-5", 1.0f}, {"7", 1.0f / 7},
    };
    for (const auto& c : cases) {
        system = qx::bullet::NewPhysicSystem();
        HeadlessImGui imgui;
        imgui.Frame(*system);
        imgui.Type(*system, c.typed);
        EXPECT_EQ(system->fixed_timestep, 1.0f / 60) << c.typed;
        Commit();
        EXPECT_EQ(system->fixed_timestep, c.queued) << "typed " << c.typed;
    }
}

TEST_P(DebugPanelPostingConcurrency, AnUntouchedFieldQueuesNothing) {
    const float steps[] = {1.0f / 60, 0.4f, 0.016f, 0.0f, -1.0f, nan, 1e-12f};
    for (const float step : steps) {
        system = qx::bullet::NewPhysicSystem();
        system->fixed_timestep = step;
        HeadlessImGui imgui;
        for (int frame = 0; frame < 5; ++frame) imgui.Frame(*system);
        Commit();
        if (std::isnan(step)) {
            EXPECT_TRUE(std::isnan(system->fixed_timestep));
        } else {
            EXPECT_EQ(system->fixed_timestep, step);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, DebugPanel, ::testing::Values(0u, 4u));
INSTANTIATE_TEST_SUITE_P(Workers, DebugPanelPostingConcurrency, ::testing::Values(0u, 4u));

}  // namespace
}  // namespace physics_test
