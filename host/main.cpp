// qxhost: the reference host. It builds the host's services, loads the
// physics and audio plug-ins from their shared libraries, decodes a sound
// through the audio codec and runs a physics scene, checking both on the way.
#include <cstdio>

#include "core/audio_codec.h"
#include "core/physic_system_plugin.h"
#include "host/demo/demo_options.h"
#include "host/demo/demo_services.h"
#include "host/demo/loaded_plugin.h"
#include "host/demo/physics_demo.h"
#include "host/demo/sound_demo.h"
#include "host/lib/output_file.h"

namespace {

enum ExitCode : int {
    exit_ok = 0,
    exit_check_failed = 1,
    exit_bad_arguments = 2,
    exit_cannot_load = 3,
};

bool OpenPlugin(qx::demo::LoadedPlugin& plugin, const char* role, const std::string& path,
                const char* interface_name) {
    if (!plugin.Open(path, interface_name)) {
        std::fprintf(stderr, "qxhost: %s\n", plugin.Error().c_str());
        return false;
    }
    std::printf("%s plug-in %s\n%s", role, path.c_str(),
                qx::demo::DescribeRecord(plugin.Record()).c_str());
    return true;
}

// Nothing to create for an empty path.
bool CreateOutput(qx::host::OutputFile& file, const std::string& path) {
    if (path.empty() || file.Create(path)) return true;
    std::fprintf(stderr, "qxhost: %s\n", file.Error().c_str());
    return false;
}

qx::host::OutputFile* OutputOf(qx::host::OutputFile& file) {
    return file.IsOpen() ? &file : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qx::demo;
    const ParsedOptions parsed = ParseOptions(argc, argv);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "qxhost: %s (see --help)\n", parsed.error.c_str());
        return exit_bad_arguments;
    }
    const DemoOptions& options = parsed.options;
    if (options.help) {
        std::fputs(Usage(argv[0]).c_str(), stdout);
        return exit_ok;
    }
    // Lines as they come, also into a pipe: the log printer and the report interleave.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // Created first, so that a path that cannot be written fails before the
    // run; they reach their paths only when written whole.
    qx::host::OutputFile wav_file;
    qx::host::OutputFile png_file;
    if (!CreateOutput(wav_file, options.wav) || !CreateOutput(png_file, options.png))
        return exit_check_failed;

    // The services outlive the plug-ins: declared first, destroyed last.
    DemoServices services(static_cast<qx::u32>(options.workers), options.quiet);
    LoadedPlugin kinetra;
    LoadedPlugin chimewell;
    if (!OpenPlugin(kinetra, "physics", options.kinetra, "IPhysicSystemPlugin") ||
        !OpenPlugin(chimewell, "audio", options.chimewell, "IAudioCodec"))
        return exit_cannot_load;
    if (!kinetra.Load(&qx::host::GetService) || !chimewell.Load(&qx::host::GetService)) {
        std::fprintf(stderr, "qxhost: %s\n",
                     (kinetra.Error().empty() ? chimewell : kinetra).Error().c_str());
        return exit_cannot_load;
    }

    int status = exit_ok;
    const SoundResult sound =
        RunSoundDemo(*static_cast<qx::IAudioCodec*>(chimewell.Object()), services,
                     {options.sound, OutputOf(wav_file), options.quiet});
    services.Tick();
    if (sound == SoundResult::Unreadable) return exit_cannot_load;
    if (sound == SoundResult::CheckFailed) status = exit_check_failed;

    const PhysicsResult physics =
        RunPhysicsDemo(*static_cast<qx::core::IPhysicSystemPlugin*>(kinetra.Object()), services,
                       {options.frames, options.bodies, options.quiet, OutputOf(png_file),
                        options.png_width, options.png_height});
    if (physics == PhysicsResult::Unavailable) return exit_cannot_load;
    if (physics == PhysicsResult::CheckFailed) status = exit_check_failed;

    // Every plug-in object is released and every task has run: stop the
    // workers, then give the plug-ins back.
    services.Shutdown();
    services.Tick();
    chimewell.Unload();
    kinetra.Unload();
    std::printf("qxhost: %s\n", status == exit_ok ? "all checks passed" : "some checks FAILED");
    return status;
}
