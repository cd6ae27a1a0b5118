#pragma once
// The sound half of the demo: an Ogg Vorbis file opened through the host
// file system by the codec plug-in, decoded to its end with every timestamp
// checked against the samples so far, then sought to a few times and checked
// again; optionally written out as a WAV file.
#include <string>

#include "core/audio_codec.h"
#include "host/lib/output_file.h"

namespace qx::demo {

class DemoServices;

struct SoundSettings {
    std::string path;                 // a file of the real file system
    host::OutputFile* wav = nullptr;  // created; null: no WAV file
    bool quiet = false;
};

enum class SoundResult {
    Ok,
    CheckFailed,  // decoded, but a timestamp, a seek or the WAV file was wrong
    Unreadable,   // missing, not a file, or not a stream the codec opens
};

// Mounts the file's folder under "sound/" on the host file system and
// decodes "sound/<file name>". Prints what it finds, with the codec's log
// lines in between; problems go to standard error.
SoundResult RunSoundDemo(IAudioCodec& codec, DemoServices& services, const SoundSettings& settings);

}  // namespace qx::demo
