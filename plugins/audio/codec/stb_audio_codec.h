#pragma once
// qx::STBAudioCodec: the plug-in object of chimewell, the codec "STB" for
// files with the extension "ogg". It holds no state.
#include "core/audio_codec.h"

namespace qx {

struct STBAudioCodec : IAudioCodec {
    const char* GetName() override;
    // A new stream without a reference, or null when the file cannot be
    // opened or is no Vorbis stream (the failed stream is freed at once).
    AudioData* Open(const char* path) override;
    const char* GetFileExtension() override;
};

// The description record's create and destroy functions.
void* CreateSTBAudioCodec();
void DestroySTBAudioCodec(void* codec);  // null is ignored

}  // namespace qx
