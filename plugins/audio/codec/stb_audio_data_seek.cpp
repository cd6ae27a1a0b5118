// Seeking by time. An Ogg file has no index and the push decoder only takes
// bytes, so the stream bisects over byte offsets: each probe reads a buffer at
// an offset and walks the intact pages there, whose granules tell where their
// audio ends. From the last page that ends far enough before the target, the
// decoder is flushed and decodes forward to the frame that holds the target;
// that frame is kept for the next Decode, which then starts exactly at the
// target sample.
#include <algorithm>
#include <limits>

#include "foundation/file.h"
#include "plugins/audio/codec/ogg_page.h"
#include "plugins/audio/codec/stb_audio_data.h"

namespace qx {
namespace {

constexpr i64 restart_below = 1024;      // samples: such targets restart the file
constexpr i64 probe_range_floor = 4096;  // bytes: no bisection below this range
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
    read_failure_end = false;

    const i64 target = TargetSample(time, info.sample_rate);
    if (target < restart_below) return Restart();

    // After a flush (or a packet stepped over) the next frame gives no output
    // and reaches at most 3/4 of a long block beyond the position before it.
    // Starting from a position this far before the target leaves the target
    // ahead of the first sample returned.
    const i64 lead = 3 * static_cast<i64>(info.max_frame_size) / 2;
    const i64 limit = target - lead;

    // Bisection for the last page that ends at or before the limit. A probe
    // reads one buffer and walks its pages; one that finds no such page
    // (a later page first, too little data behind it, or pages longer than
    // the buffer) counts as too far, one whose buffer also holds a later page
    // has found it.
    // Only the first logical stream counts: the pages of a chained file's
    // later streams are neither probed for nor taken.
    i64 lo = 0;
    i64 hi = static_cast<i64>(file->GetSize());
    if (stream_end.found()) hi = std::min(hi, stream_end.end_offset());
    i64 best = -1;    // file offset of that page
    i64 origin = -1;  // file offset of buffer[0] after the last probe
    for (int probes = 0; hi - lo > probe_range_floor && probes < max_probes; ++probes) {
        const i64 mid = lo + (hi - lo) / 2;
        const PageSearch search = ProbePages(mid, origin, limit);
        origin = mid;
        const i64 page = mid + static_cast<i64>(search.last_within.offset);
        if (search.last_within.granule < 0 || page >= hi) {
            hi = mid;
            continue;
        }
        best = page;
        if (search.passed) break;
        lo = page + static_cast<i64>(search.last_within.length);
    }

    if (best < 0) {
        // No page ends early enough: decode from the start.
        if (!Restart()) return false;
        return ScanForward(target, limit);
    }
    FillBufferAt(best, origin, true);  // the last probe may have read that page already
    stb_vorbis_flush_pushdata(decoder);
    return ScanForward(target, limit);
}

bool STBAudioData::Restart() {
    // Re-opening the decoder gives exactly the samples and timestamps of a
    // fresh Open; a flushed decoder would report positions a frame too high
    // until the first page with a known position.
    CloseDecoder();
    file->Rewind();
    DropBuffered();
    read_offset = 0;
    read_failure_end = false;
    stream_end.Restart(0, true);
    FillBuffer();
    return StartDecoder();
}

void STBAudioData::FillBufferAt(i64 offset, i64 origin, bool at_page) {
    if (origin >= 0 && offset >= origin && offset - origin < static_cast<i64>(buffered)) {
        Consume(static_cast<i32>(offset - origin));
        stream_end.Restart(offset, at_page);
        stream_end.Feed(Unconsumed(), buffered);  // the bytes kept, as if read again
        DropBehindEnd();
    } else {
        file->Seek(offset, 0);
        DropBuffered();
        read_offset = offset;
        stream_end.Restart(offset, at_page);
    }
    FillBuffer();
}

PageSearch STBAudioData::ProbePages(i64 offset, i64 origin, i64 limit) {
    FillBufferAt(offset, origin, false);
    return SearchPages(Unconsumed(), buffered, limit, stream_end.serial());
}

bool STBAudioData::ScanForward(i64 target, i64 limit) {
    const int skip_limit = static_cast<int>(std::min<i64>(limit, std::numeric_limits<int>::max()));
    for (;;) {
        // A packet that ends at or before the limit leaves the next one, the
        // last before the target's frame, to prime the window: it needs no
        // synthesis of its own.
        if (limit >= 0) {
            const int stepped = qx_stb_skip_frame_pushdata(decoder, Unconsumed(),
                                                           static_cast<int>(buffered), skip_limit);
            if (stepped > 0) {
                Consume(stepped);
                continue;
            }
        }
        float** outputs = nullptr;
        i32 frame_channels = 0;
        i32 used = 0;
        const i32 samples = DecodeFrame(&outputs, &frame_channels, &used);
        const i64 position = DecoderPosition();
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
            if (RefusesBuffer()) {
                stb_vorbis_flush_pushdata(decoder);  // damage: resynchronise
            } else if (FillBuffer() == 0) {
                stalled = true;  // the end: the stream stays there
                return true;
            }
        }
    }
}

}  // namespace qx
