#pragma once
// The host side the audio tests need: a log and a file system with a memory
// driver ("mem/"), the committed fixtures ("fixtures/") and the built long
// fixtures ("large/"), the host's service getter over them, and chimewell
// opened with the host's plug-in loader.
#include <string>
#include <vector>

#include "core/audio_codec.h"
#include "core/plugin_description.h"
#include "foundation/log.h"
#include "host/lib/host_directory_driver.h"
#include "host/lib/host_filesystem.h"
#include "host/lib/host_memory_driver.h"
#include "host/lib/host_services.h"
#include "host/lib/plugin_loader.h"

namespace audio_test {

// Folder of the committed fixtures, and of the long ones (empty when the
// build could not make them).
std::string FixtureDir();
std::string LargeFixtureDir();
std::vector<unsigned char> ReadFixture(const std::string& path);  // a path below FixtureDir
std::string AsString(const std::vector<unsigned char>& bytes);

class AudioHost {
public:
    AudioHost();
    AudioHost(const AudioHost&) = delete;
    AudioHost& operator=(const AudioHost&) = delete;

    // The getter handed to PluginLoad; answers for the newest AudioHost.
    static void* GetService(const char* name) { return qx::host::GetService(name); }
    // Every name GetService was asked for since this host was made.
    std::vector<std::string> requests() const { return services.Requests(); }

    // The text the log has kept (each message followed by "\n").
    std::string LogText() const;

    qx::log_system log;
    qx::host::HostFilesystem filesystem;
    qx::host::MemoryFileDriver& memory;

private:
    qx::host::HostServices services{{&log, &filesystem}};
};

// chimewell opened as the host opens a plug-in, with its three exports.
class ChimewellModule : public qx::host::PluginModule {
public:
    // keep_mapped marks the module RTLD_NODELETE: the code stays mapped after
    // it is closed, so that the leak check at exit can still name functions
    // inside it.
    explicit ChimewellModule(bool keep_mapped = false);

    bool ok() const { return IsOpen(); }
    static const char* Path();
};

// The loaded plug-in with its services set and its codec made, as a host has
// it before it opens streams.
class LoadedCodec {
public:
    explicit LoadedCodec(bool keep_mapped = false);
    ~LoadedCodec();  // destroys the codec, PluginUnload
    LoadedCodec(const LoadedCodec&) = delete;
    LoadedCodec& operator=(const LoadedCodec&) = delete;

    AudioHost host;
    ChimewellModule module;
    qx::PluginDescription record{};
    qx::IAudioCodec* codec = nullptr;
};

}  // namespace audio_test
