#include "audio/support/audio_host.h"

#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace audio_test {
namespace {

AudioHost* g_current_host = nullptr;
std::vector<std::string> g_requests;

}  // namespace

std::string FixtureDir() { return QX_AUDIO_FIXTURES; }
std::string LargeFixtureDir() { return QX_AUDIO_LARGE_FIXTURES; }

std::vector<unsigned char> ReadFixture(const std::string& path) {
    std::ifstream in(FixtureDir() + "/" + path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string AsString(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

AudioHost::AudioHost() : memory(filesystem.MakeDriver<qx::host::MemoryFileDriver>()) {
    filesystem.AddMount("mem/", memory);
    filesystem.AddMount("fixtures/",
                        filesystem.MakeDriver<qx::host::DirectoryFileDriver>(FixtureDir().c_str()));
    if (!LargeFixtureDir().empty())
        filesystem.AddMount("large/",
                            filesystem.MakeDriver<qx::host::DirectoryFileDriver>(LargeFixtureDir().c_str()));
    g_current_host = this;
    g_requests.clear();
}

AudioHost::~AudioHost() {
    if (g_current_host == this) g_current_host = nullptr;
}

void* AudioHost::GetService(const char* name) {
    g_requests.push_back(name);
    if (!g_current_host) return nullptr;
    const std::string wanted = name;
    if (wanted == "Log") return &g_current_host->log;
    if (wanted == "Filesystem") return &g_current_host->filesystem;
    return nullptr;
}

const std::vector<std::string>& AudioHost::requests() const { return g_requests; }

std::string AudioHost::LogText() const {
    return std::string(log.tail.text, static_cast<size_t>(log.tail.used));
}

const char* ChimewellModule::Path() { return QX_CHIMEWELL_PATH; }

ChimewellModule::ChimewellModule(bool keep_mapped) {
    handle = dlopen(Path(), RTLD_NOW | RTLD_LOCAL | (keep_mapped ? RTLD_NODELETE : 0));
    if (!handle) {
        std::fprintf(stderr, "dlopen(%s): %s\n", Path(), dlerror());
        return;
    }
    get_description = reinterpret_cast<qx::PluginGetDescriptionFunction>(dlsym(handle, "PluginGetDescription"));
    load = reinterpret_cast<qx::PluginLoadFunction>(dlsym(handle, "PluginLoad"));
    unload = reinterpret_cast<qx::PluginUnloadFunction>(dlsym(handle, "PluginUnload"));
    if (!get_description || !load || !unload) {
        std::fprintf(stderr, "%s lacks an entry point\n", Path());
        dlclose(handle);
        handle = nullptr;
    }
}

ChimewellModule::~ChimewellModule() {
    if (handle) dlclose(handle);
}

LoadedCodec::LoadedCodec(bool keep_mapped) : module(keep_mapped) {
    if (!module.ok()) return;
    module.get_description(&record);
    module.load(&AudioHost::GetService);
    codec = static_cast<qx::IAudioCodec*>(record.create());
}

LoadedCodec::~LoadedCodec() {
    if (!module.ok()) return;
    record.destroy(codec);
    module.unload();
}

}  // namespace audio_test
