// Two modules built from the same sources and loaded together keep their own
// service pointers and statics, built as each module loads.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/plugin_description.h"
#include "foundation/callstack.h"
#include "foundation/modules/probe_report.h"
#include "foundation/task_block_pool.h"

namespace {

// The services handed to the module being loaded; the getter is a plain
// function, so it reads them from here.
struct Services {
    int log, filesystem, registry, tasks;  // only their addresses matter
    // Starts zeroed, so a pointer the module does not fill in stays null.
    probe_report report{};
};
// Set only around the load call in Module::Load.
Services* g_loading = nullptr;

// Hands out addresses in the current Services under the names PluginLoad asks for. An unknown name
// gives null.
void* GetService(const char* name) {
    if (std::strcmp(name, "ProbeReport") == 0) return &g_loading->report;
    if (std::strcmp(name, "Log") == 0) return &g_loading->log;
    if (std::strcmp(name, "Filesystem") == 0) return &g_loading->filesystem;
    if (std::strcmp(name, "TypeRegistry") == 0) return &g_loading->registry;
    if (std::strcmp(name, "Task") == 0) return &g_loading->tasks;
    return nullptr;
}

// Owns one dlopen handle. Pointers in a probe_report lead into the module's own memory, so they
// may be read only while its Module is alive.
class Module {
public:
    // dlopen also runs the static constructors, so the globals are built before PluginLoad is
    // called. RTLD_LOCAL keeps the module's symbols from resolving references in libraries loaded
    // later. A constructor can't return a failure, hence IsOpen.
    explicit Module(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        EXPECT_NE(handle_, nullptr) << dlerror();
    }
    ~Module() {
        if (handle_) dlclose(handle_);
    }
    // May be called again on the same module, which then takes over the new services. A failed
    // ASSERT leaves only this function, not the calling test.
    void Load(Services& services) {
        auto load = reinterpret_cast<qx::PluginLoadFunction>(dlsym(handle_, "PluginLoad"));
        ASSERT_NE(load, nullptr);
        // The getter reads g_loading, so it must be set before the call.
        g_loading = &services;
        EXPECT_EQ(load(GetService), 0);
        g_loading = nullptr;
    }
    bool IsOpen() const { return handle_ != nullptr; }

private:
    void* handle_;
};

// Compares addresses alone, in the order in which the probe's ReportServices writes them.
void ExpectServices(const void* const (&got)[4], const Services& want) {
    EXPECT_EQ(got[0], &want.log);
    EXPECT_EQ(got[1], &want.filesystem);
    EXPECT_EQ(got[2], &want.registry);
    EXPECT_EQ(got[3], &want.tasks);
}

// A fresh pool has room for 8 block pointers and owns one block of 4,096 items. The free list runs
// in index order: the head is 0, item 0 names 1, and item 4095 names 4096, one past the last.
template <typename Pool>
void ExpectOneFreshBlock(const Pool* pool) {
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->blocks.capacity, 8u);
    ASSERT_EQ(pool->blocks.count, 1u);
    const qx::u8* block = pool->blocks[0];
    EXPECT_EQ(pool->current, block);
    EXPECT_EQ(Pool::free_head(block), 0u);
    EXPECT_EQ(Pool::next_free(block, 0), 1u);
    EXPECT_EQ(Pool::next_free(block, 1), 2u);
    EXPECT_EQ(Pool::next_free(block, 4095), 4096u);
}

void ExpectBuiltTaskPool(const qx::task_block_pool* pool) {
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->block_size, 64u);
    // 2,048 blocks of 64 bytes, or 131,072 bytes; with free_head at begin, none has been taken
    // yet.
    EXPECT_EQ(pool->end - pool->begin, 2048 * 64);
    EXPECT_EQ(pool->free_head, pool->begin);
}

// GoogleTest builds a new fixture for each test, so both modules are opened, loaded and closed
// every time. Tests that expect null services at load depend on the module not lingering from an
// earlier one.
class ModuleIsolation : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so no test runs on a module that did not
        // open.
        ASSERT_TRUE(a_.IsOpen());
        ASSERT_TRUE(b_.IsOpen());
        a_.Load(services_a_);
        b_.Load(services_b_);
    }
    // The two paths must name different files: opening one file twice would return the same
    // library with a single set of globals.
    Module a_{QX_PROBE_A};
    Module b_{QX_PROBE_B};
    Services services_a_, services_b_;
};

TEST_F(ModuleIsolation, EachModuleKeepsTheServicesItWasGiven) {
    for (const void* p : services_a_.report.services_at_load) EXPECT_EQ(p, nullptr);
    for (const void* p : services_b_.report.services_at_load) EXPECT_EQ(p, nullptr);
    ExpectServices(services_a_.report.services_after_load, services_a_);
    ExpectServices(services_b_.report.services_after_load, services_b_);

    // Loading b did not touch a's pointers.
    Services again;
    // On a second load the probe first reports what a still holds. That must be the services from
    // its first load, although b was loaded in between.
    a_.Load(again);
    ExpectServices(again.report.services_at_load, services_a_);
}

TEST_F(ModuleIsolation, EachModuleHasItsOwnTaskPoolAndCallStackLock) {
    const probe_report& a = services_a_.report;
    const probe_report& b = services_b_.report;
    EXPECT_NE(a.task_block_pool, b.task_block_pool);
    // Nor may a module bind to the copies linked into the test program itself.
    EXPECT_NE(a.task_block_pool, &qx::g_task_block_pool);
    EXPECT_NE(b.task_block_pool, &qx::g_task_block_pool);
    EXPECT_NE(a.callstack_lock, b.callstack_lock);
    EXPECT_NE(a.callstack_lock, &qx::g_callstack_lock);
    ExpectBuiltTaskPool(a.task_block_pool);
    ExpectBuiltTaskPool(b.task_block_pool);
    EXPECT_NE(a.task_block_pool->begin, b.task_block_pool->begin);
}

TEST_F(ModuleIsolation, LoadingBuildsTheItemPoolsWithOneThreadedBlockEach) {
    for (const probe_report* r : {&services_a_.report, &services_b_.report}) {
        ExpectOneFreshBlock(r->item_pools_128[0]);
        ExpectOneFreshBlock(r->item_pools_128[1]);
        ExpectOneFreshBlock(r->item_pool_136);
    }
    EXPECT_NE(services_a_.report.item_pool_136->current, services_b_.report.item_pool_136->current);
}

TEST_F(ModuleIsolation, LoadingBuildsTheSixAxisTurns) {
    const qx::Matrix4* turns = services_a_.report.axis_turns;
    ASSERT_NE(turns, nullptr);
    const qx::Matrix4& quarter_y = turns[1];
    // X goes to -Z and Z to X.
    EXPECT_NEAR(quarter_y.m00, 0, 1e-6f);
    EXPECT_NEAR(quarter_y.m10, 0, 1e-6f);
    EXPECT_NEAR(quarter_y.m20, -1, 1e-6f);
    EXPECT_NEAR(quarter_y.m02, 1, 1e-6f);
    EXPECT_NEAR(quarter_y.m12, 0, 1e-6f);
    EXPECT_NEAR(quarter_y.m22, 0, 1e-6f);

    const float pi = 3.14159265358979f;
    // Four turns about Y in steps of 90 degrees, then 90 and 270 degrees about X; Z is never
    // turned.
    const float angles[6][3] = {{0, 0, 0},          {0, pi / 2, 0}, {0, pi, 0},
                                {0, 3 * pi / 2, 0}, {pi / 2, 0, 0}, {3 * pi / 2, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        const qx::Matrix4 want(qx::Matrix3::FromEuler(angles[i][0], angles[i][1], angles[i][2],
                                                      qx::RotationOrder::ZXY));
        // Walks the matrix as a plain array, which relies on Matrix4 keeping its twelve floats
        // together from m00 on.
        const float* got = &turns[i].m00;
        const float* expected = &want.m00;
        for (int k = 0; k < 12; ++k)
            EXPECT_NEAR(got[k], expected[k], 1e-6f) << "turn " << i << " entry " << k;
    }
}

TEST_F(ModuleIsolation, LoadingBuildsTheVertexLayoutsAndClearsTheRenderFlags) {
    struct Want {
        qx::u8 stride;
        std::vector<std::pair<qx::u8, qx::u8>> entries;  // {attribute, format} up to the end marker
    };
    const probe_report& r = services_a_.report;
    ASSERT_NE(r.vertex_layouts, nullptr);
    const std::pair<const qx::render::VertexLayout*, Want> cases[] = {
        {&r.vertex_layouts->position, {12, {{0, 0x63}}}},
        {&r.vertex_layouts->position_uv, {20, {{0, 0x63}, {2, 0x62}}}},
        {&r.vertex_layouts->empty, {0, {}}},
        {r.spare_layout, {0, {}}},
    };
    for (const auto& [layout, want] : cases) {
        EXPECT_EQ(layout->stride, want.stride);
        for (size_t i = 0; i < want.entries.size(); ++i) {
            EXPECT_EQ(layout->entries[i].attribute, want.entries[i].first) << i;
            EXPECT_EQ(layout->entries[i].format, want.entries[i].second) << i;
        }
        // The slot after the last expected entry must hold the end marker, so a surplus entry
        // fails as well. For an empty layout that is slot 0.
        EXPECT_EQ(layout->entries[want.entries.size()].attribute,
                  qx::render::VertexLayout::end_marker);
    }
    // Only the low six bits are checked; the top two may hold anything.
    EXPECT_EQ(*r.render_flags & 0x3F, 0);
    EXPECT_NE(r.vertex_layouts, services_b_.report.vertex_layouts);
}

}  // namespace
