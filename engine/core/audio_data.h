#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// The host's audio stream interface: a shared object that decodes a file to
// interleaved signed 16-bit samples. The host and the codec plug-in share this
// layout and the order of the virtual operations.
#include <cstddef>

#include "foundation/shared_object.h"
#include "foundation/time_value.h"
#include "foundation/types.h"

namespace qx {

// What GetState reports.
struct AudioDataState {
    enum : i32 {
        Ready = 0,   // Decode may return more samples
        Ended = 1,   // everything has been decoded
        Closed = 2,  // no decoder: Close ran, or Open failed
    };
};

class AudioData : public shared_object {
public:
    // Opens the file at path; false leaves the stream without a decoder.
    virtual bool Open(const char* path) = 0;
    // Ends the decoder; the stream keeps its file until it is destroyed.
    virtual void Close() = 0;
    // One of AudioDataState.
    virtual i32 GetState() = 0;
    // Moves the stream to a time; false only when the stream has no decoder.
    virtual bool Seek(time_value time) = 0;
    // Decodes the next piece into out (room for GetMaxChunkSize bytes) and
    // returns the bytes written; *timestamp receives the position just after them.
    virtual i64 Decode(i16* out, time_value* timestamp) = 0;
    // A buffer of this many bytes holds whatever one Decode writes.
    virtual i64 GetMaxChunkSize() = 0;
    // A slot of the host's interface with nothing to do in a decoder.
    virtual void Unused() {}
    // A size estimate of the decoded data, for the host.
    virtual i64 GetDataSize() = 0;

    u8 host_flag = 0;  // the host's; set at construction, never written again
    u8 channels = 2;
    u32 frequency = 48000;  // samples per second
    u16 resolution = 16;    // bits per output sample
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(AudioData, host_flag) == 24, "host layout: fields follow the shared object");
static_assert(offsetof(AudioData, channels) == 25);
static_assert(offsetof(AudioData, frequency) == 28);
static_assert(offsetof(AudioData, resolution) == 32);
static_assert(sizeof(AudioData) == 40);
#pragma GCC diagnostic pop

}  // namespace qx
