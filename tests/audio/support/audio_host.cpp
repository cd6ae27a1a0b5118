/*
 * Builds the mounted file system the tests read from, opens the plug-in and takes it through its
 * whole life. LoadedCodec fills the description, hands over the service getter and only then
 * creates the codec; its destructor goes back the same way, codec first, then unload. Its host is
 * declared before its module, so the services exist before the plug-in asks for them and are
 * destroyed after the module.
 */
#include "audio/support/audio_host.h"

#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace audio_test {

std::string FixtureDir() { return QX_AUDIO_FIXTURES; }
std::string LargeFixtureDir() { return QX_AUDIO_LARGE_FIXTURES; }

std::vector<unsigned char> ReadFixture(const std::string& path) {
    std::ifstream in(FixtureDir() + "/" + path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
}

std::string AsString(const std::vector<unsigned char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

AudioHost::AudioHost() : memory(filesystem.MakeDriver<qx::host::MemoryFileDriver>()) {
    filesystem.AddMount("mem/", memory);
    filesystem.AddMount("fixtures/",
                        filesystem.MakeDriver<qx::host::DirectoryFileDriver>(FixtureDir().c_str()));
    if (!LargeFixtureDir().empty())
        filesystem.AddMount("large/", filesystem.MakeDriver<qx::host::DirectoryFileDriver>(
                                          LargeFixtureDir().c_str()));
}

std::string AudioHost::LogText() const {
    // The tail is cut by its used count, so no terminating zero is needed.
    return std::string(log.tail.text, static_cast<size_t>(log.tail.used));
}

const char* ChimewellModule::Path() { return QX_CHIMEWELL_PATH; }

ChimewellModule::ChimewellModule(bool keep_mapped) {
    if (!Open(Path())) {
        std::fprintf(stderr, "%s\n", Error().c_str());
        return;
    }
    // Opening the loaded module again with RTLD_NODELETE marks it so; the
    // extra handle is given back at once.
    if (keep_mapped) {
        // RTLD_NOLOAD yields a handle only for a module already in the process, so this cannot
        // load a second copy; a null result leaves the module unpinned.
        if (void* pin = dlopen(Path(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE | RTLD_NOLOAD))
            dlclose(pin);
    }
}

LoadedCodec::LoadedCodec(bool keep_mapped) : module(keep_mapped) {
    // With no module, codec stays null and the destructor returns early too.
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
