#include "plugins/audio/codec/stb_audio_data.h"

#include <algorithm>
#include <cstring>
#include <limits>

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
    stream_end.Reset();
    read_offset = 0;
    read_failure_end = false;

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
    if (read_failure_end) return AudioDataState::Ended;
    // Ended only once nothing more can come out: a short file is wholly
    // buffered right after Open, and its frames are still to be decoded.
    if (AtEnd() && (buffered == 0 || stalled)) return AudioDataState::Ended;
    return AudioDataState::Ready;
}

i64 STBAudioData::Decode(i16* out, time_value* timestamp) {
    if (!decoder) return 0;
    // Reading a frame's worth at a time would cost a file read per frame; a
    // quarter of the buffer free, or a decoder that wanted more last time,
    // is when to read. At the end of the file there is nothing to read, and
    // moving the rest of the buffer down every frame would be wasted.
    bool read_failed = false;
    if (!AtEnd() && (stalled || buffer.count - buffered >= buffer.count / 4)) {
        TopUp();
        read_failed = last_read_failed;
    }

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
                // Nothing buffered will decode and the medium gave nothing
                // more although the file goes on: it will not get better.
                if (read_failed) read_failure_end = true;
            }
        }
    }

    // The decoder's position is the sample just after this frame; it does not
    // know it for a while after a resynchronisation, and then the last known
    // timestamp stands. Once nothing more can be decoded the timestamp is the
    // end's, however the stream got there.
    i64 position = DecoderPosition();
    const i64 ended_at = EndedPosition();
    if (ended_at >= 0) position = ended_at;
    if (position >= 0) {
        // The end's position is a page's granule, up to 2^63: the product is
        // taken in 128 bits, and a time the timestamp cannot hold is clamped.
        const __int128 milliseconds = static_cast<__int128>(position) * 1000 / info.sample_rate;
        last_timestamp = time_value::from_milliseconds(
            static_cast<i32>(std::min<__int128>(milliseconds, std::numeric_limits<i32>::max())));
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
        const u64 count = ReadMore();
        if (count == 0) break;
        total += count;
    }
    return total;
}

u64 STBAudioData::TopUp() {
    Compact();
    return ReadMore();
}

u64 STBAudioData::ReadMore() {
    last_read_failed = false;
    if (AtEnd() || buffered == buffer.count) return 0;
    unsigned char* tail = reinterpret_cast<unsigned char*>(buffer.data) + front + buffered;
    u64 count = file->Read(tail, buffer.count - front - buffered);
    if (count == 0) {
        last_read_failed = !file->IsEOF();
        return 0;
    }
    stream_end.Feed(tail, count);
    read_offset += static_cast<i64>(count);
    buffered += count;
    return count - DropBehindEnd();
}

u64 STBAudioData::DropBehindEnd() {
    if (!stream_end.found() || read_offset <= stream_end.end_offset()) return 0;
    // Another logical stream follows: its bytes are not this stream's.
    const u64 behind = std::min(buffered, static_cast<u64>(read_offset - stream_end.end_offset()));
    buffered -= behind;
    read_offset = stream_end.end_offset();
    return behind;
}

bool STBAudioData::AtEnd() {
    return file->IsEOF() || (stream_end.found() && read_offset >= stream_end.end_offset());
}

i64 STBAudioData::DecoderPosition() {
    const i64 position = stb_vorbis_get_sample_offset(decoder);
    // Where a last long block after a short one is cut short by the last
    // page, stb_vorbis adds the long block's lead-in (its left window start)
    // to the end: the samples it returns stop at the end, its count does not.
    const i64 end = stream_end.found() ? stream_end.end_position() : position;
    return std::min(position, end);
}

i64 STBAudioData::EndedPosition() {
    if (!stream_end.found() || held_outputs || !AtEnd() || (buffered != 0 && !stalled)) return -1;
    return stream_end.end_position();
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
    *used = stb_vorbis_decode_frame_pushdata(decoder, Unconsumed(), static_cast<int>(buffered),
                                             frame_channels, outputs, &samples);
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
