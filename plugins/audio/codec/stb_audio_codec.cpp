/*
 * Connects the host's codec interface to the Ogg Vorbis stream class: a stream reaches the caller
 * only after its own Open succeeds.
 */
#include "plugins/audio/codec/stb_audio_codec.h"

#include <new>

#include "foundation/filesystem.h"
#include "plugins/audio/codec/stb_audio_data.h"

namespace qx {

const char* STBAudioCodec::GetName() { return "STB"; }

const char* STBAudioCodec::GetFileExtension() { return "ogg"; }

AudioData* STBAudioCodec::Open(const char* path) {
    if (!g_filesystem) return nullptr;  // PluginLoad has not run
    auto* stream = new (std::nothrow) STBAudioData;
    if (!stream) return nullptr;
    if (!stream->Open(path)) {
        delete stream;  // never referenced, so not released
        return nullptr;
    }
    return stream;
}

// The void pointer is made from an IAudioCodec pointer because the destroy function casts it back
// to that type.
void* CreateSTBAudioCodec() { return static_cast<IAudioCodec*>(new (std::nothrow) STBAudioCodec); }

void DestroySTBAudioCodec(void* codec) { delete static_cast<IAudioCodec*>(codec); }

}  // namespace qx
