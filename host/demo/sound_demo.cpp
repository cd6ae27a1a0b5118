/*
 * Plays an audio file through the codec without any sound output, to prove that sample counts,
 * timestamps and seeks agree. RunSoundDemo finds the real file, mounts its folder, opens the
 * stream by its mounted path and decodes it once to the end, copying the samples to a WAV file on
 * request. The length found by that pass sets the targets of the seeks that follow on the same
 * stream, so the full decode has to come first. Failed checks are collected in one flag instead of
 * ending the run, so a single run reports them all.
 */
#include "host/demo/sound_demo.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "host/demo/demo_services.h"
#include "host/demo/wav_writer.h"
#include "host/lib/host_directory_driver.h"

namespace qx::demo {

namespace {

constexpr char mount_prefix[] = "sound/";
// A stream that keeps answering Ready without giving samples is stuck.
constexpr long max_empty_decodes = 4096;

i64 Milliseconds(time_value t) {
    return static_cast<i64>(t.seconds) * 1000 + t.nanoseconds / 1000000;
}

// Splits into whole seconds and the rest: 1500 ms becomes 1 s and 500,000,000 ns. The rest is at
// most 999 ms, so its nanoseconds fit in an i32.
time_value FromMilliseconds(i64 ms) {
    return time_value(static_cast<i32>(ms / 1000), static_cast<i32>(ms % 1000) * 1000000);
}

// The timestamp a stream gives after its samples up to position: the
// position in whole milliseconds.
i64 TimestampAt(i64 position, u32 rate) { return position * 1000 / rate; }

double Seconds(i64 samples, u32 rate) { return static_cast<double>(samples) / rate; }

struct DecodeSummary {
    i64 frames = 0;  // samples per channel
    long calls = 0;
    long wrong_timestamps = 0;
    // The three first_wrong fields mean something only when wrong_timestamps is not zero. Calls
    // are counted from 1, so -1 can't be mistaken for a real call.
    i64 first_wrong_call = -1;
    i64 first_wrong_ms = 0;      // the timestamp given then
    i64 first_wrong_frames = 0;  // samples per channel returned up to that call
    bool stalled = false;
    bool wav_failed = false;
};

// Decodes until the stream leaves the Ready state or stalls. wav may be null; once a write to it
// fails, no more samples are written, but decoding goes on so that the timestamps are still
// checked to the end.
DecodeSummary DecodeToEnd(AudioData& stream, WavWriter* wav) {
    DecodeSummary summary;
    const u32 rate = stream.frequency;
    const int channels = stream.channels;
    // The chunk size is in bytes and the buffer in 16-bit samples; the extra element covers an odd
    // size.
    std::vector<i16> buffer(static_cast<size_t>(stream.GetMaxChunkSize() / 2 + 1));
    long empty_in_a_row = 0;
    while (stream.GetState() == AudioDataState::Ready) {
        time_value timestamp;
        const i64 bytes = stream.Decode(buffer.data(), &timestamp);
        ++summary.calls;
        if (bytes > 0) {
            // Decode returns bytes over all channels: 4096 bytes of stereo are 4096 / (2 * 2) =
            // 1024 samples per channel.
            summary.frames += bytes / (2 * channels);
            empty_in_a_row = 0;
            if (wav && !summary.wav_failed &&
                !wav->Write(buffer.data(), static_cast<size_t>(bytes / 2)))
                summary.wav_failed = true;
        } else if (++empty_in_a_row > max_empty_decodes) {
            // Reached on the 4097th empty call in a row; any call that gives samples starts the
            // count again.
            summary.stalled = true;
            break;
        }
        // Runs after empty calls too, where the timestamp must still match the unchanged position.
        // At 44100 Hz, 1024 samples give 1024000 / 44100 = 23 ms, rounded down. The counter on the
        // right of && goes up only on a mismatch, and its old value of 0 picks out the first one.
        if (Milliseconds(timestamp) != TimestampAt(summary.frames, rate) &&
            summary.wrong_timestamps++ == 0) {
            summary.first_wrong_call = summary.calls;
            summary.first_wrong_ms = Milliseconds(timestamp);
            summary.first_wrong_frames = summary.frames;
        }
    }
    return summary;
}

// Seeks to target_ms and decodes up to the first samples: they must start at
// the target sample (at 0 for targets under 1,024 samples, which restart the
// stream), as the timestamp after them tells.
bool CheckSeek(AudioData& stream, i64 target_ms, bool quiet) {
    const u32 rate = stream.frequency;
    const int channels = stream.channels;
    const i64 target = target_ms * rate / 1000;
    // At 44100 Hz a target of 1500 ms is sample 66150 and is expected exactly, while 20 ms is
    // sample 882 and is expected to start from 0.
    const i64 expected_start = target < 1024 ? 0 : target;
    std::vector<i16> buffer(static_cast<size_t>(stream.GetMaxChunkSize() / 2 + 1));

    const bool sought = stream.Seek(FromMilliseconds(target_ms));
    time_value timestamp;
    i64 frames = 0;
    // A call may give no samples right after a seek, so up to 16 are tried. A refused seek skips
    // decoding altogether.
    for (int call = 0; sought && call < 16 && frames == 0; ++call)
        frames = stream.Decode(buffer.data(), &timestamp) / (2 * channels);
    // The timestamp marks the end of the samples returned, so their count is added to the expected
    // start: 66150 + 1024 = 67174 samples, or 1523 ms at 44100 Hz.
    const bool ok = sought && frames > 0 &&
                    Milliseconds(timestamp) == TimestampAt(expected_start + frames, rate);
    if (ok) {
        if (!quiet)
            std::printf("  seek to %7.3f s: first samples from %.3f s (sample %lld), ok\n",
                        target_ms / 1000.0, Seconds(expected_start, rate),
                        static_cast<long long>(expected_start));
    } else if (!sought) {
        std::fprintf(stderr, "  seek to %.3f s: the stream refused the seek\n", target_ms / 1000.0);
    } else if (frames == 0) {
        std::fprintf(stderr, "  seek to %.3f s: no samples came after the seek\n",
                     target_ms / 1000.0);
    } else {
        std::fprintf(
            stderr,
            "  seek to %.3f s: %lld samples ending at %.3f s, expected them to start at %.3f s\n",
            target_ms / 1000.0, static_cast<long long>(frames), Milliseconds(timestamp) / 1000.0,
            Seconds(expected_start, rate));
    }
    return ok;
}

// The folder and name of a readable regular file; false with a message.
bool LocateSound(const std::string& path, std::filesystem::path& folder, std::string& name) {
    // The error_code overload reports failure without throwing. status follows symbolic links, so
    // a link to a regular file passes the checks below.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        std::fprintf(stderr, "qxhost: sound file '%s' not found\n", path.c_str());
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        std::fprintf(stderr, "qxhost: sound file '%s' is not a regular file\n", path.c_str());
        return false;
    }
    if (::access(path.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "qxhost: sound file '%s' cannot be read\n", path.c_str());
        return false;
    }
    // The directory driver refuses links out of its root: serve the file
    // from where it really is.
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    if (error) {
        std::fprintf(stderr, "qxhost: sound file '%s': %s\n", path.c_str(),
                     error.message().c_str());
        return false;
    }
    // Both parts come from the resolved path, so the name is a direct entry of the folder even
    // when the given path was a link elsewhere.
    folder = real.parent_path();
    name = real.filename().string();
    return true;
}

}  // namespace

SoundResult RunSoundDemo(IAudioCodec& codec, DemoServices& services,
                         const SoundSettings& settings) {
    host::HostFilesystem& filesystem = services.filesystem;
    std::filesystem::path folder;
    std::string name;
    if (!LocateSound(settings.path, folder, name)) return SoundResult::Unreadable;
    auto& driver = filesystem.MakeDriver<host::DirectoryFileDriver>(folder.c_str());
    if (!driver.IsOpen()) {
        std::fprintf(stderr, "qxhost: cannot open the folder of '%s'\n", settings.path.c_str());
        return SoundResult::Unreadable;
    }
    // The codec gets only the mounted path, so the mount has to exist before Open. The prefix ends
    // in a slash, which lets the file name be appended as it is.
    filesystem.AddMount(mount_prefix, driver);

    const std::string host_path = std::string(mount_prefix) + name;
    std::printf("sound: %s\n", settings.path.c_str());
    shared_ptr<AudioData> stream = codec.Open(host_path.c_str());
    // Comes before the null test, so a failed open gets its tick as well.
    services.Tick();
    if (!stream) {
        std::fprintf(stderr, "qxhost: '%s' is not an Ogg Vorbis stream that codec %s can open\n",
                     settings.path.c_str(), codec.GetName());
        return SoundResult::Unreadable;
    }
    const u32 rate = stream->frequency;
    std::printf("  %d channel(s), %u Hz, %u-bit samples (codec %s, .%s)\n", stream->channels, rate,
                static_cast<unsigned>(stream->resolution), codec.GetName(),
                codec.GetFileExtension());

    std::optional<WavWriter> wav;
    // The writer is built in place because it can't be copied, and only when a WAV file is wanted.
    if (settings.wav) wav.emplace(*settings.wav);
    // A failed header write shows as a failed Write and is reported at the end.
    if (wav) wav->Begin(stream->channels, rate);

    bool ok = true;
    const DecodeSummary decoded = DecodeToEnd(*stream, wav ? &*wav : nullptr);
    const i64 duration_ms = TimestampAt(decoded.frames, rate);
    std::printf("  duration %.3f s: %lld samples per channel in %ld decode calls\n",
                Seconds(decoded.frames, rate), static_cast<long long>(decoded.frames),
                decoded.calls);
    if (decoded.stalled) {
        std::fprintf(stderr, "  the stream stopped giving samples before its end\n");
        ok = false;
    }
    if (decoded.wrong_timestamps) {
        std::fprintf(
            stderr,
            "  %ld timestamps disagree with the samples returned; the first at decode call %lld:"
            " timestamp %.3f s after %lld samples per channel (%.3f s)\n",
            decoded.wrong_timestamps, static_cast<long long>(decoded.first_wrong_call),
            decoded.first_wrong_ms / 1000.0, static_cast<long long>(decoded.first_wrong_frames),
            Seconds(decoded.first_wrong_frames, rate));
        ok = false;
    }
    if (decoded.frames == 0) {
        std::fprintf(stderr, "  the stream holds no samples\n");
        ok = false;
    }

    if (wav) {
        // After a failed write Finish is not called, so the incomplete file is never committed.
        if (decoded.wav_failed || !wav->Finish()) {
            std::fprintf(stderr, "qxhost: %s\n", wav->Error().c_str());
            ok = false;
        } else {
            std::printf("  wrote %s (%llu bytes of samples)\n", settings.wav->Path().c_str(),
                        static_cast<unsigned long long>(wav->DataBytes()));
        }
    }

    int seeks_ok = 0;
    int seeks = 0;
    // An empty stream has already failed above and leaves both counters at 0. For 10 s of sound
    // the targets are 5000, 2500, 7500 and 0 ms, the first one usually sought from the end of the
    // stream.
    if (decoded.frames > 0) {
        // Into the middle, back, forward, and a restart at the start.
        for (const i64 target_ms :
             {duration_ms / 2, duration_ms / 4, duration_ms * 3 / 4, i64{0}}) {
            ++seeks;
            if (CheckSeek(*stream, target_ms, settings.quiet)) ++seeks_ok;
        }
    }
    if (seeks_ok != seeks) ok = false;
    std::printf("  sound %s: %lld samples per channel, timestamps %s, %d of %d seeks landed\n",
                ok ? "ok" : "FAILED", static_cast<long long>(decoded.frames),
                decoded.wrong_timestamps ? "wrong" : "right", seeks_ok, seeks);
    return ok ? SoundResult::Ok : SoundResult::CheckFailed;
}

}  // namespace qx::demo
