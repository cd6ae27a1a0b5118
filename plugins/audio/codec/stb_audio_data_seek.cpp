// Seeking by time. An Ogg file has no index and the push decoder only takes
// bytes, so the stream bisects over byte offsets: each probe reads a buffer at
// an offset and decodes until the decoder knows its sample position. From the
// best probe before the target it decodes forward to the frame that holds the
// target and keeps that frame for the next Decode, which then starts exactly at
// the target sample.
#include <algorithm>
#include <limits>

#include "foundation/file.h"
#include "plugins/audio/codec/stb_audio_data.h"

namespace qx {
namespace {

constexpr i64 restart_below = 1024;       // samples: such targets restart the file
constexpr i64 window = 24000;             // samples: a probe this close before the target will do
constexpr i64 probe_range_floor = 4096;   // bytes: no bisection below this range
constexpr int max_probes = 40;

// The target sample of a time, in 64 bits; a product too large for 64 bits is
// past the end of any stream anyway.
i64 TargetSample(time_value time, u32 rate) {
    const i64 milliseconds = static_cast<i64>(time.seconds) * 1000 + time.nanoseconds / 1000000;
    const __int128 sample = static_cast<__int128>(milliseconds) * rate / 1000;
    if (sample > std::numeric_limits<i64>::max()) return std::numeric_limits<i64>::max();
    return static_cast<i64>(sample);
}

}  // namespace

bool STBAudioData::Seek(time_value time) {
    if (!decoder) return false;
    ReleaseHeldFrame();
    skip_samples = 0;
    stalled = false;

    const i64 target = TargetSample(time, info.sample_rate);
    if (target < restart_below) return Restart();

    // Bisection. A probe that finds no positioned frame (too little data left
    // behind it, or a page longer than the buffer) counts as too far.
    i64 lo = 0;
    i64 hi = static_cast<i64>(file->GetSize());
    i64 best_offset = -1;
    i64 best_position = -1;
    i64 last_offset = -1;
    for (int probes = 0; hi - lo > probe_range_floor && probes < max_probes; ++probes) {
        const i64 mid = lo + (hi - lo) / 2;
        const i64 position = Probe(mid);
        last_offset = mid;
        if (position < 0 || position > target) {
            hi = mid;
            continue;
        }
        if (position > best_position) {
            best_position = position;
            best_offset = mid;
        }
        if (position > target - window) break;
        lo = mid;
    }

    if (best_offset < 0) {
        // Nothing positioned before the target: decode from the start.
        if (!Restart()) return false;
    } else if (last_offset != best_offset) {
        Probe(best_offset);
    }
    return ScanForward(target);
}

bool STBAudioData::Restart() {
    // Re-opening the decoder gives exactly the samples and timestamps of a
    // fresh Open; a flushed decoder would report positions a frame too high
    // until the first page with a known position.
    CloseDecoder();
    file->Rewind();
    buffered = 0;
    FillBuffer();
    return StartDecoder();
}

i64 STBAudioData::Probe(i64 offset) {
    file->Seek(offset, 0);
    buffered = 0;
    FillBuffer();
    stb_vorbis_flush_pushdata(decoder);
    for (;;) {
        float** outputs = nullptr;
        i32 frame_channels = 0;
        i32 used = 0;
        const i32 samples = DecodeFrame(&outputs, &frame_channels, &used);
        if (samples > 0) {
            const int position = stb_vorbis_get_sample_offset(decoder);
            if (position >= 0) return position;
        }
        if (used == 0) return -1;  // nothing more without reading: no position here
    }
}

bool STBAudioData::ScanForward(i64 target) {
    for (;;) {
        float** outputs = nullptr;
        i32 frame_channels = 0;
        i32 used = 0;
        const i32 samples = DecodeFrame(&outputs, &frame_channels, &used);
        const int position = stb_vorbis_get_sample_offset(decoder);
        if (samples > 0 && position >= 0 && target < position) {
            // This frame [position - samples, position) holds the target, or
            // the stream jumped past it: start there.
            held_outputs = outputs;
            held_channels = frame_channels;
            held_samples = samples;
            skip_samples = static_cast<i32>(std::max<i64>(0, target - (position - samples)));
            return true;
        }
        if (used == 0 && samples == 0) {
            // The decoder wants more than the buffer holds. The buffer is
            // only read when it runs dry, which keeps a long scan to about
            // one read per 16 KB.
            if (buffered == buffer.count) {
                stb_vorbis_flush_pushdata(decoder);  // damage: resynchronise
            } else if (FillBuffer() == 0) {
                stalled = true;  // the end: the stream stays there
                return true;
            }
        }
    }
}

}  // namespace qx
