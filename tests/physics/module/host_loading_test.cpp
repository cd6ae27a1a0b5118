// The host's side of loading a plug-in: the loader's errors, and the service
// getter that hands out the host's objects by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/module/support/kinetra_host.h"

namespace physics_test {
namespace {

using qx::host::HostServices;
using qx::host::PluginModule;

// A refused Open and a Close must both end in this state, with no handle and no entry point left
// pointing into a module.
void ExpectClosed(const PluginModule& module) {
    EXPECT_FALSE(module.IsOpen());
    EXPECT_EQ(module.Handle(), nullptr);
    EXPECT_EQ(module.get_description, nullptr);
    EXPECT_EQ(module.load, nullptr);
    EXPECT_EQ(module.unload, nullptr);
}

TEST(PluginLoader, RefusedModulesSayWhatWasMissingAndStayClosed) {
    struct Case {
        std::string path;
        std::vector<std::string> in_error;
    };
    // A source text is no shared object, so loading fails whatever the system's wording. Only the
    // loader's own prefix is checked, which also holds if the path does not resolve from the
    // working directory.
    const std::string not_a_module = __FILE__;
    const Case cases[] = {
        {"/nonexistent/libnothing.so",
         {"cannot load plug-in '/nonexistent/libnothing.so'", "No such file or directory"}},
        {not_a_module, {"cannot load plug-in '" + not_a_module + "'"}},
        // A shared object without the entry points: every missing one is named.
        {"libm.so.6",
         {"plug-in 'libm.so.6' does not export PluginGetDescription, PluginLoad, PluginUnload"}},
    };
    for (const Case& c : cases) {
        // A new module for each case, so no error text or pointer can carry over from the case
        // before.
        PluginModule module;
        EXPECT_FALSE(module.Open(c.path)) << c.path;
        for (const std::string& part : c.in_error)
            EXPECT_NE(module.Error().find(part), std::string::npos) << module.Error();
        ExpectClosed(module);
    }
}

TEST(PluginLoader, OpensAPluginAfterAFailureAndClosesIt) {
    PluginModule module;
    // The failure comes first on purpose: the empty Error() after the second Open then shows that
    // success clears the old text.
    EXPECT_FALSE(module.Open("/nonexistent/libnothing.so"));
    ASSERT_TRUE(module.Open(KinetraPath())) << module.Error();
    EXPECT_TRUE(module.Error().empty());
    EXPECT_EQ(module.Path(), KinetraPath());
    EXPECT_NE(module.get_description, nullptr);
    EXPECT_NE(module.load, nullptr);
    EXPECT_NE(module.unload, nullptr);
    module.Close();
    ExpectClosed(module);
    // Null pointers alone would not show this: a library stays mapped after dlclose while another
    // reference to it is held.
    EXPECT_FALSE(IsModuleMapped(KinetraPath()));
}

TEST(ServiceGetter, HandsOutEachServiceByItsExactName) {
    KinetraServices services;
    // Constructing the set is enough to make GetService answer from it; nothing is passed to the
    // calls below.
    HostServices getter(services.Objects());
    struct Case {
        const char* name;
        void* expected;
    };
    const Case cases[] = {
        {"Log", &services.log.Service()},
        {"Filesystem", &services.filesystem},
        {"TypeRegistry", &services.registry},
        {"Task", &services.scheduler},
        {"ImGui", &services.imgui.Service()},
        {"log", nullptr},
        {"Imgui", nullptr},
        {"Renderer", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(qx::host::GetService(c.name), c.expected) << c.name;
    EXPECT_EQ(getter.Requests().size(), std::size(cases)) << "unknown names are recorded too";
}

TEST(ServiceGetter, TheNewestSetAnswersAndRecordsUntilItEnds) {
    // This holds only while no set from an earlier test is still alive.
    EXPECT_EQ(qx::host::GetService("Log"), nullptr) << "no set, no services";
    qx::log_system log;
    qx::host::ServiceObjects with_log;
    with_log.log = &log;
    HostServices first(with_log);
    qx::host::GetService("Log");
    {
        // A null in the newest set is the answer; the lookup does not fall back to the earlier
        // set's log.
        HostServices second({});
        EXPECT_EQ(qx::host::GetService("Log"), nullptr);
        qx::host::GetService("Task");
        EXPECT_EQ(second.Requests(), (std::vector<std::string>{"Log", "Task"}));
    }
    EXPECT_EQ(qx::host::GetService("Log"), &log) << "the earlier set answers again";
    // One request came before the inner block and one after it; the two made inside were recorded
    // by the inner set alone.
    EXPECT_EQ(first.Requests(), (std::vector<std::string>{"Log", "Log"}));
    first.ClearRequests();
    EXPECT_TRUE(first.Requests().empty());
}

}  // namespace
}  // namespace physics_test
