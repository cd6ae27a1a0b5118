#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// The host's codec interface: the plug-in object of an audio codec module,
// freed by the host through the description record's destroy function.
#include "core/audio_data.h"

namespace qx {

struct IAudioCodec {
    virtual ~IAudioCodec() = default;
    virtual const char* GetName() = 0;
    // A new stream with no reference taken (the caller takes the first), or
    // null when the file cannot be opened as this codec's format.
    virtual AudioData* Open(const char* path) = 0;
    // The file extension the codec handles, without a dot.
    virtual const char* GetFileExtension() = 0;
};

}  // namespace qx
