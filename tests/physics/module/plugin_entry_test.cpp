// kinetra as the host meets it: loaded with dlopen, described, handed its
// services, bound to the host's Dear ImGui context, and unloaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"  // GImGui: a Dear ImGui copy's current-context pointer
#include "physics/module/support/kinetra_host.h"
#include "physics/module/support/module_symbols.h"

namespace physics_test {
namespace {

// The plug-in's globals that PluginLoad fills, in the order it fetches them.
constexpr const char* service_globals[] = {"_ZN2qx12g_log_systemE", "_ZN2qx12g_filesystemE",
                                           "_ZN2qx15g_type_registryE", "_ZN2qx13g_task_systemE",
                                           "_ZN2qx15g_imgui_serviceE"};
// Same order as service_globals and AsList: index i means the same service in all three, and the
// tests compare the lists position by position.
const std::vector<std::string> service_names = {"Log", "Filesystem", "TypeRegistry", "Task",
                                                "ImGui"};

// Reads the module's memory at the time of the call, so two calls around an action show what it
// changed.
std::vector<void*> ReadServiceGlobals(void* module) {
    std::vector<void*> values;
    for (const char* name : service_globals)
        values.push_back(ReadModulePointer<void>(module, name));
    return values;
}

std::vector<void*> AsList(const qx::host::ServiceObjects& objects) {
    return {objects.log, objects.filesystem, objects.type_registry, objects.task, objects.imgui};
}

// The current context of the plug-in's own Dear ImGui copy.
ImGuiContext* PluginImGuiContext(void* module) {
    // Looked up through the module's handle, because the host's own copy has a variable of the
    // same name.
    return ReadModulePointer<ImGuiContext>(module, "GImGui");
}

TEST(KinetraEntry, DescriptionIsFilledOnEveryCallWithoutAnyService) {
    KinetraServices services;
    qx::host::HostServices getter(services.Objects());
    qx::host::PluginModule module;
    ASSERT_TRUE(module.Open(KinetraPath())) << module.Error();
    for (int call = 0; call < 2; ++call) {
        qx::PluginDescription record;
        // The filler makes a field that the plug-in skips show up as a wrong value. Each call gets
        // a newly filled record, so filling it only the first time would fail too.
        std::memset(&record, 0xCD, sizeof(record));
        EXPECT_EQ(module.get_description(&record), &record);
        EXPECT_EQ(record.description_version, 1u);
        EXPECT_STREQ(record.name, "Bullet Dynamics");
        EXPECT_STREQ(record.version, "2.83");
        EXPECT_STREQ(record.description, "Bullet Dynamics physic system");
        EXPECT_STREQ(record.interface_name, "IPhysicSystemPlugin");
        EXPECT_EQ(record.interface_version, 1u);
        EXPECT_STREQ(record.compiler, "GCC");
        EXPECT_EQ(record.compiler_version, 2u);
        EXPECT_NE(record.create, nullptr);
        EXPECT_NE(record.destroy, nullptr);
    }
    EXPECT_TRUE(getter.Requests().empty()) << "describing uses no service";
    // The module was opened but never loaded, so its five globals must still be null.
    EXPECT_EQ(ReadServiceGlobals(module.Handle()), std::vector<void*>(5, nullptr));
}

// The getter of the next test: before answering, it notes what the plug-in
// has stored so far.
void* g_watched_module = nullptr;
// One entry for each request, each a copy of all five globals. It is global because the plug-in
// takes a plain function pointer, which can carry no state.
std::vector<std::vector<void*>> g_stored_before_request;

// The snapshot must come before the answer: entry n then shows what was stored when service n was
// asked for.
void* WatchingGetter(const char* name) {
    g_stored_before_request.push_back(ReadServiceGlobals(g_watched_module));
    return qx::host::GetService(name);
}

TEST(KinetraEntry, LoadFetchesTheFiveServicesInOrderAndStoresEachAtOnce) {
    KinetraServices services;
    qx::host::HostServices getter(services.Objects());
    qx::host::PluginModule module;
    ASSERT_TRUE(module.Open(KinetraPath())) << module.Error();
    // Must be set before load, since the very first request already reads through it.
    g_watched_module = module.Handle();
    g_stored_before_request.clear();

    EXPECT_EQ(module.load(&WatchingGetter), 0);

    EXPECT_EQ(getter.Requests(), service_names);
    const std::vector<void*> objects = AsList(getter.objects);
    ASSERT_EQ(g_stored_before_request.size(), 5u);
    for (size_t request = 0; request < 5; ++request) {
        // Request n expects the first n services stored and the rest null. At request 2, for
        // TypeRegistry, that is log, filesystem, null, null, null. Fetching all five before
        // storing any would fail at request 1.
        std::vector<void*> expected(5, nullptr);
        std::copy(objects.begin(), objects.begin() + request, expected.begin());
        EXPECT_EQ(g_stored_before_request[request], expected)
            << "before asking for " << service_names[request];
    }
    EXPECT_EQ(ReadServiceGlobals(module.Handle()), objects);
}

TEST(KinetraEntry, LoadPointsThePluginsOwnImGuiCopyAtTheHostContext) {
    KinetraServices services;
    qx::host::HostServices getter(services.Objects());
    qx::host::PluginModule module;
    ASSERT_TRUE(module.Open(KinetraPath())) << module.Error();
    // This is the address of the pointer variable, not the context it holds, so comparing it with
    // the host's shows whether there are two copies.
    void* plugin_pointer = FindModuleSymbol(module.Handle(), "GImGui");
    ASSERT_NE(plugin_pointer, nullptr) << "kinetra carries a Dear ImGui copy of its own";
    ASSERT_NE(plugin_pointer, static_cast<void*>(&GImGui)) << "and does not share the host's";
    // With the host's copy cleared, the plug-in can get the context only from the service, and a
    // load that set the host's pointer would be noticed.
    ImGui::SetCurrentContext(nullptr);

    module.load(&qx::host::GetService);

    EXPECT_EQ(PluginImGuiContext(module.Handle()), services.imgui.Context());
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr) << "the host's own copy is left alone";
}

TEST(KinetraEntry, LoadingAgainFetchesEverythingAgainAndRebinds) {
    LoadedKinetra kinetra;
    ASSERT_TRUE(kinetra.ok());
    KinetraServices second;
    // The newer set now answers GetService, so the second load must replace all five pointers of
    // the first.
    qx::host::HostServices second_getter(second.Objects());

    EXPECT_EQ(kinetra.module.load(&qx::host::GetService), 0);

    EXPECT_EQ(second_getter.Requests(), service_names);
    EXPECT_EQ(ReadServiceGlobals(kinetra.module.Handle()), AsList(second_getter.objects));
    EXPECT_EQ(PluginImGuiContext(kinetra.module.Handle()), second.imgui.Context());
}

TEST(KinetraEntry, MissingServicesAreStoredAsNullAndNothingReadsThroughThem) {
    LoadedKinetra kinetra;
    ASSERT_TRUE(kinetra.ok());
    // This empty set hides the one inside kinetra, so each of the five requests gets null.
    qx::host::HostServices none({});

    EXPECT_EQ(kinetra.module.load(&qx::host::GetService), 0);

    EXPECT_EQ(none.Requests(), service_names);
    EXPECT_EQ(ReadServiceGlobals(kinetra.module.Handle()), std::vector<void*>(5, nullptr));
    // The five globals are overwritten with null, but the context bound by the first load stays.
    EXPECT_EQ(PluginImGuiContext(kinetra.module.Handle()), kinetra.services.imgui.Context())
        << "a null ImGui service is not bound";
    // Without a registry a component is made without a type.
    qx::core::IPhysicSystemPlugin& plugin = *kinetra.plugin;
    const std::vector<qx::core::Component*> components = {
        plugin.MakeRigidBody(), plugin.MakeBoxCollision(), plugin.MakeD6Joint()};
    for (qx::core::Component* component : components) {
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(component->type, nullptr) << component->GetTypeName().text();
        // A new component starts without an owner, so taking one reference and dropping it
        // destroys it.
        component->add_ref();
        component->release();
    }
    // The first load's registry still exists; a count of zero shows that the factory did not go on
    // using it.
    EXPECT_EQ(kinetra.services.registry.types.count, 0u);
}

TEST(KinetraEntry, OnlyTheThreeEntryPointsAreExported) {
    std::vector<std::string> exported = ExportedSymbols(KinetraPath());
    // Sorted because the order of a symbol table means nothing here. Comparing whole lists catches
    // an extra export as well as a missing one.
    std::sort(exported.begin(), exported.end());
    EXPECT_EQ(exported,
              (std::vector<std::string>{"PluginGetDescription", "PluginLoad", "PluginUnload"}));
}

TEST(KinetraEntry, UnloadChangesNothingAndClosingUnmapsTheModule) {
    {
        LoadedKinetra kinetra;
        ASSERT_TRUE(kinetra.ok());
        void* module = kinetra.module.Handle();
        const std::vector<void*> stored = ReadServiceGlobals(module);

        kinetra.module.unload();

        EXPECT_EQ(ReadServiceGlobals(module), stored);
        EXPECT_EQ(PluginImGuiContext(module), kinetra.services.imgui.Context());
        // The five are those of the load that LoadedKinetra made.
        EXPECT_EQ(kinetra.getter.Requests().size(), 5u) << "unloading asks for nothing";
        qx::core::RigidBody* body = kinetra.plugin->MakeRigidBody();
        ASSERT_NE(body, nullptr) << "the factory still works";
        // The type is found through the registry pointer that unload left in place.
        EXPECT_EQ(body->type, kinetra.services.registry.FindType("qx::core::RigidBody"));
        body->add_ref();
        body->release();
        // The unload entry point does not unmap anything; that happens when the module is closed
        // at the end of this block.
        EXPECT_TRUE(IsModuleMapped(KinetraPath()));
    }
    EXPECT_FALSE(IsModuleMapped(KinetraPath())) << "dlclose must really unload kinetra";
}

}  // namespace
}  // namespace physics_test
