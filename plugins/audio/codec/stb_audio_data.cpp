#include "plugins/audio/codec/stb_audio_data.h"

#include <cstring>

#include "foundation/file.h"
#include "foundation/filesystem.h"
#include "foundation/log.h"
#include "foundation/string.h"
#include "plugins/audio/codec/vorbis_comment_check.h"

namespace qx {

STBAudioData::~STBAudioData() {
    Close();
    delete file;
}

bool STBAudioData::Open(const char* path) {
    if (decoder) Close();  // a second Open starts afresh instead of leaking the decoder
    DropBuffered();
    skip_samples = 0;

    IFile* opened = g_filesystem ? g_filesystem->Open(path, 0) : nullptr;
    if (opened != file) {
        delete file;
        file = opened;
    }
    if (!file) return false;
    if (!buffer.resize(buffer_size)) return false;

    FillBuffer();
    if (!StartDecoder()) {
        delete file;
        file = nullptr;
        return false;
    }

    // The path goes in last: text that arg inserts is scanned again by the
    // next arg, so a "%1" inside the path would otherwise take a number.
    string line("Vorbis '%3' - %1hz 16bit %2 channel(s)");
    line.arg(info.sample_rate).arg(info.channels).arg(path);
    debug(line.text(), nullptr);
    string frame_line("    Max frame size = %1");
    frame_line.arg(info.max_frame_size);
    debug(frame_line.text(), nullptr);
    return true;
}

void STBAudioData::Close() {
    if (!decoder) return;
    CloseDecoder();
    debug("Vorbis stream closed", nullptr);
}

i32 STBAudioData::GetState() {
    if (!decoder) return AudioDataState::Closed;
    if (held_outputs) return AudioDataState::Ready;
    // Ended only once nothing more can come out: a short file is wholly
    // buffered right after Open, and its frames are still to be decoded.
    if (file->IsEOF() && (buffered == 0 || stalled)) return AudioDataState::Ended;
    return AudioDataState::Ready;
}

i64 STBAudioData::Decode(i16* out, time_value* timestamp) {
    if (!decoder) return 0;
    // Reading a frame's worth at a time would cost a file read per frame; a
    // quarter of the buffer free, or a decoder that wanted more last time,
    // is when to read. At the end of the file there is nothing to read, and
    // moving the rest of the buffer down every frame would be wasted.
    if (!file->IsEOF() && (stalled || buffer.count - buffered >= buffer.count / 4)) TopUp();

    float** outputs = nullptr;
    i32 frame_channels = 0;
    i32 samples = 0;
    if (held_outputs) {
        outputs = held_outputs;
        frame_channels = held_channels;
        samples = held_samples;
        held_outputs = nullptr;
        stalled = false;
    } else {
        i32 used = 0;
        samples = DecodeFrame(&outputs, &frame_channels, &used);
        stalled = false;
        if (used == 0 && samples == 0) {
            if (RefusesBuffer()) {
                // The decoder will not skip this damage by itself: make it
                // search for the next page instead of stalling for ever.
                stb_vorbis_flush_pushdata(decoder);
            } else {
                stalled = true;
            }
        }
    }

    // The decoder's position is the sample just after this frame; it does not
    // know it for a while after a resynchronisation, and then the last known
    // timestamp stands.
    const int position = stb_vorbis_get_sample_offset(decoder);
    if (position >= 0) {
        const i64 milliseconds = static_cast<i64>(position) * 1000 / info.sample_rate;
        last_timestamp = time_value::from_milliseconds(static_cast<i32>(milliseconds));
    }
    *timestamp = last_timestamp;

    // A pending skip drops the front of this frame; the rest of a skip longer
    // than the frame is lost.
    i32 first = 0;
    if (skip_samples != 0 && samples > 0) {
        first = skip_samples;
        samples -= skip_samples;
    }
    skip_samples = 0;
    if (samples <= 0) return 0;

    qx_stb_convert_short_interleaved(frame_channels, out, outputs, first, samples);
    return static_cast<i64>(static_cast<i32>(channels) * samples * 2);
}

// Room for 2 * max_frame_size samples per channel. A frame can yield more than
// max_frame_size (stb returns a long block up to where a following short block
// starts: up to 3/4 of the long block size), never more than twice that.
// Without a decoder nothing more can be decoded, so both sizes read 0.
i64 STBAudioData::GetMaxChunkSize() {
    if (!decoder) return 0;
    return static_cast<i64>(static_cast<i32>(channels) * info.max_frame_size * 4);
}

i64 STBAudioData::GetDataSize() {
    if (!decoder) return 0;
    return static_cast<i64>(file->GetSize()) * 16;
}

u64 STBAudioData::FillBuffer() {
    Compact();
    u64 total = 0;
    while (buffered < buffer.count) {
        const u64 count = file->Read(buffer.data + buffered, buffer.count - buffered);
        if (count == 0) break;
        buffered += count;
        total += count;
    }
    return total;
}

u64 STBAudioData::TopUp() {
    Compact();
    const u64 count = file->Read(buffer.data + buffered, buffer.count - buffered);
    buffered += count;
    return count;
}

void STBAudioData::Consume(i32 used) {
    if (used <= 0) return;
    front += static_cast<u64>(used);
    buffered -= static_cast<u64>(used);
}

void STBAudioData::Compact() {
    if (front == 0) return;
    std::memmove(buffer.data, buffer.data + front, buffered);
    front = 0;
}

void STBAudioData::DropBuffered() {
    buffered = 0;
    front = 0;
}

bool STBAudioData::StartDecoder() {
    const unsigned char* bytes = Unconsumed();
    if (!VorbisCommentHeaderFits(bytes, buffered)) {
        open_consumed = 0;
        open_error = VORBIS_invalid_setup;
        return false;
    }
    decoder = stb_vorbis_open_pushdata(bytes, static_cast<int>(buffered), &open_consumed,
                                       &open_error, nullptr);
    if (!decoder) return false;
    if (!qx_stb_codewords_fit(decoder)) {
        stb_vorbis_close(decoder);
        decoder = nullptr;
        open_error = VORBIS_invalid_setup;
        return false;
    }
    Consume(open_consumed);
    Compact();  // what the headers left starts the buffer
    info = stb_vorbis_get_info(decoder);
    skip_samples = 0;
    stalled = false;
    last_timestamp = time_value();
    resolution = 16;
    channels = static_cast<u8>(info.channels);
    frequency = info.sample_rate;
    return true;
}

i32 STBAudioData::DecodeFrame(float*** outputs, i32* frame_channels, i32* used) {
    int samples = 0;
    *outputs = nullptr;
    *frame_channels = 0;
    *used = stb_vorbis_decode_frame_pushdata(decoder, Unconsumed(), static_cast<int>(buffered), frame_channels, outputs,
                                             &samples);
    Consume(*used);
    return samples;
}

bool STBAudioData::RefusesBuffer() {
    // Read the error in any case: reading clears it, and a stale one would
    // flush again on a later call.
    const bool broken_page = stb_vorbis_get_error(decoder) == VORBIS_invalid_stream;
    return broken_page || buffered == buffer.count;
}

void STBAudioData::ReleaseHeldFrame() {
    held_outputs = nullptr;
    held_channels = 0;
    held_samples = 0;
}

void STBAudioData::CloseDecoder() {
    ReleaseHeldFrame();
    stb_vorbis_close(decoder);
    decoder = nullptr;
}

}  // namespace qx
