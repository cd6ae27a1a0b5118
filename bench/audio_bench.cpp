// chimewell's cost against its baselines, on a 60 s stereo 48 kHz noise file:
// - decoding the whole file through the loaded plug-in and the host's file
//   system (directory driver), against plain stb_vorbis push decoding of the
//   same bytes from memory (target: at most 1.05 times) and against
//   libvorbisfile's ov_read;
// - seeking (median over random targets) against ov_pcm_seek (target: no
//   slower).
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/support/aggregate_reporter.h"
#include "bench/support/bench_figures.h"
#include "core/audio_codec.h"
#include "core/plugin_description.h"
#include "foundation/log.h"
#include "host/lib/host_directory_driver.h"
#include "host/lib/host_filesystem.h"
#include "host/lib/plugin_loader.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

// Times whole decodes of one fixture by three decoders, then single seeks by two of them, and
// prints the ratios. main first fills g_bytes and sets up the Host behind g_host, because the
// stb_vorbis and plug-in decoders take no arguments and read those globals. Each decoder returns
// the PCM bytes it produced, or -1 if it could not open its input, and Run turns that into a
// throughput or an error. The reporter collects the decode times for the ratios, while
// MeasureSeeks takes its own times with the thread's CPU clock.
extern "C" void bench_stb_convert_short_interleaved(int channels, short* out, float** data,
                                                    int samples);

namespace {

using qx::bench::Median;

const char* const kFile = "noise_48k_stereo_60s.ogg";

std::string FixturePath() { return std::string(QX_AUDIO_LARGE_FIXTURES) + "/" + kFile; }

// The host side: a log, a file system over the fixture folder, and chimewell.
// The module is declared first so that it stays mapped until the rest is gone.
struct Host {
    qx::host::PluginModule module;
    qx::log_system log;
    qx::host::HostFilesystem filesystem;
    qx::PluginDescription record{};
    // Made by record.create and handed back through record.destroy, which main calls while the
    // module is still mapped.
    qx::IAudioCodec* codec = nullptr;
};
// GetService is a plain function pointer without a context argument, so it finds the host through
// this global.
Host* g_host = nullptr;

void* GetService(const char* name) {
    if (std::string(name) == "Log") return &g_host->log;
    if (std::string(name) == "Filesystem") return &g_host->filesystem;
    return nullptr;
}

bool LoadPlugin(Host& host) {
    host.filesystem.AddMount(
        "", host.filesystem.MakeDriver<qx::host::DirectoryFileDriver>(QX_AUDIO_LARGE_FIXTURES));
    if (!host.module.Open(QX_CHIMEWELL_PATH)) return false;
    host.module.get_description(&host.record);
    // Must be set before load, which receives GetService, and GetService dereferences g_host.
    g_host = &host;
    host.module.load(&GetService);
    host.codec = static_cast<qx::IAudioCodec*>(host.record.create());
    return host.codec != nullptr;
}

std::vector<unsigned char> g_bytes;

long long DecodeThroughPlugin() {
    qx::AudioData* stream = g_host->codec->Open(kFile);
    if (!stream) return -1;
    stream->add_ref();
    // The chunk size counts bytes and the buffer 16-bit samples: 4096 bytes need 2048 elements.
    // Each Decode call overwrites the same buffer.
    std::vector<qx::i16> out(static_cast<size_t>(stream->GetMaxChunkSize() / 2));
    long long bytes = 0;
    qx::time_value timestamp;
    // Any state other than Ready ends the loop. A stream that is never Ready yields 0 bytes, which
    // Run reports as a failure.
    while (stream->GetState() == qx::AudioDataState::Ready)
        bytes += stream->Decode(out.data(), &timestamp);
    stream->release();
    g_host->log.flush();  // no listeners: only empties the queue between runs
    return bytes;
}

long long DecodeWithStbFromMemory() {
    int used = 0, error = 0;
    stb_vorbis* decoder = stb_vorbis_open_pushdata(g_bytes.data(), static_cast<int>(g_bytes.size()),
                                                   &used, &error, nullptr);
    if (!decoder) return -1;
    const stb_vorbis_info info = stb_vorbis_get_info(decoder);
    // Room for twice max_frame_size samples per channel: 2 channels and a frame size of 1024 give
    // 4096 shorts.
    std::vector<short> out(static_cast<size_t>(info.channels) * info.max_frame_size * 2);
    // Opening consumed the header packets and left their length in used, so audio starts that far
    // in.
    const unsigned char* at = g_bytes.data() + used;
    const unsigned char* end = g_bytes.data() + g_bytes.size();
    long long bytes = 0;
    for (;;) {
        int channels = 0, samples = 0;
        float** outputs = nullptr;
        used = stb_vorbis_decode_frame_pushdata(decoder, at, static_cast<int>(end - at), &channels,
                                                &outputs, &samples);
        at += used;
        // Nothing consumed and nothing produced means that the decoder wants more data, and since
        // it was already offered everything up to the end, the stream is over. Bytes consumed
        // without samples are normal, as for the first audio frame, and the loop goes on.
        if (used == 0 && samples == 0) break;
        if (samples > 0) {
            // The decoder hands out separate float channels; converting them to interleaved 16-bit
            // samples gives the same kind of output as the other two decoders.
            bench_stb_convert_short_interleaved(channels, out.data(), outputs, samples);
            bytes += static_cast<long long>(channels) * samples * 2;
        }
    }
    stb_vorbis_close(decoder);
    return bytes;
}

long long DecodeWithVorbisfile() {
    OggVorbis_File file;
    if (ov_fopen(FixturePath().c_str(), &file) != 0) return -1;
    std::vector<char> out(16384);
    long long bytes = 0;
    int section = 0;
    for (;;) {
        // The arguments 0, 2, 1 ask for little-endian, two-byte, signed samples. A result of 0 is
        // the end of the file and a negative one an error; both stop the loop and keep the count
        // so far.
        const long n = ov_read(&file, out.data(), static_cast<int>(out.size()), 0, 2, 1, &section);
        if (n <= 0) break;
        bytes += n;
    }
    ov_clear(&file);
    return bytes;
}

void Run(benchmark::State& state, long long (*decode)()) {
    long long bytes = 0;
    for (auto _ : state) {
        bytes = decode();
        benchmark::DoNotOptimize(bytes);
    }
    if (bytes <= 0) state.SkipWithError("decoding failed");
    // Every iteration decodes the same file, so the last iteration's byte count times the
    // iterations is the total.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

void BM_ChimewellDecode(benchmark::State& state) { Run(state, DecodeThroughPlugin); }
void BM_StbPushFromMemory(benchmark::State& state) { Run(state, DecodeWithStbFromMemory); }
void BM_VorbisfileRead(benchmark::State& state) { Run(state, DecodeWithVorbisfile); }

// This thread's CPU time in microseconds.
double CpuMicroseconds() {
    timespec now;
    // Time spent waiting or in other threads is not counted.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// CPU microseconds per seek (medians), for the same random targets, the two
// seeks taking turns so that a change in the machine's load hits both alike.
void MeasureSeeks(double* chimewell_us, double* vorbisfile_us) {
    // The fixed seed gives the same targets in every run.
    std::mt19937_64 random(7);
    std::vector<std::int64_t> targets_ms;
    // The modulus keeps targets below 59 s, inside the 60 s file.
    for (int i = 0; i < 200; ++i) targets_ms.push_back(static_cast<std::int64_t>(random() % 59000));

    qx::AudioData* stream = g_host->codec->Open(kFile);
    stream->add_ref();
    OggVorbis_File file;
    ov_fopen(FixturePath().c_str(), &file);
    std::vector<double> ours, theirs;
    for (int pass = 0; pass < 2; ++pass) {  // the first pass warms the caches
        // Emptying both lists drops the first pass, so each median covers the 200 seeks of the
        // second.
        ours.clear();
        theirs.clear();
        for (std::int64_t ms : targets_ms) {
            double start = CpuMicroseconds();
            // Whole seconds and the rest in nanoseconds: 12345 ms becomes 12 s and 345000000 ns.
            // The rest is at most 999000000, which fits in 32 bits.
            stream->Seek(qx::time_value(static_cast<qx::i32>(ms / 1000),
                                        static_cast<qx::i32>(ms % 1000) * 1000000));
            ours.push_back(CpuMicroseconds() - start);
            // Read afresh so that storing the previous result is not charged to ov_pcm_seek.
            start = CpuMicroseconds();
            // Milliseconds to sample position at the fixture's 48 kHz: 12345 ms is sample 592560.
            // Multiplying first keeps the division exact.
            ov_pcm_seek(&file, ms * 48000 / 1000);
            theirs.push_back(CpuMicroseconds() - start);
        }
    }
    ov_clear(&file);
    stream->release();
    *chimewell_us = Median(ours);
    *vorbisfile_us = Median(theirs);
}

}  // namespace

int main(int argc, char** argv) {
    std::ifstream in(FixturePath(), std::ios::binary);
    if (std::string(QX_AUDIO_LARGE_FIXTURES).empty() || !in) {
        std::printf("bench_audio: %s is missing (oggenc not found at configure time); skipped\n",
                    kFile);
        // A missing fixture counts as a skip with status 0, whereas a plug-in that fails to load
        // returns 1.
        return 0;
    }
    g_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    Host host;
    if (!LoadPlugin(host)) {
        std::printf("bench_audio: cannot load %s\n", QX_CHIMEWELL_PATH);
        return 1;
    }

    for (auto* bench : {benchmark::RegisterBenchmark("ChimewellDecode", BM_ChimewellDecode),
                        benchmark::RegisterBenchmark("StbPushFromMemory", BM_StbPushFromMemory),
                        benchmark::RegisterBenchmark("VorbisfileRead", BM_VorbisfileRead)})
        qx::bench::RepeatNine(bench, benchmark::kMillisecond);
    qx::bench::AggregateReporter reporter;
    qx::bench::RunInterleaved(argc, argv, reporter);

    double seek_ours = 0, seek_theirs = 0;
    MeasureSeeks(&seek_ours, &seek_theirs);

    const auto& m = reporter.medians;
    const auto& least = reporter.minimums;
    std::printf("\nchimewell on %s (60 s, stereo, 48 kHz), CPU time ratios:\n", kFile);
    // A benchmark that did not run has no median, and at would throw for it.
    if (m.count("ChimewellDecode") && m.count("StbPushFromMemory") && m.count("VorbisfileRead")) {
        std::printf(
            "  decode (median of 9), chimewell / stb_vorbis push from memory: %.3f (target <= "
            "1.05; best runs %.3f)\n",
            m.at("ChimewellDecode") / m.at("StbPushFromMemory"),
            least.at("ChimewellDecode") / least.at("StbPushFromMemory"));
        std::printf(
            "  decode (median of 9), chimewell / libvorbisfile ov_read:       %.3f (best runs "
            "%.3f)\n",
            m.at("ChimewellDecode") / m.at("VorbisfileRead"),
            least.at("ChimewellDecode") / least.at("VorbisfileRead"));
    }
    std::printf(
        "  seek (median of 200), chimewell %.0f us / ov_pcm_seek %.0f us: %.3f (target <= 1.0)\n",
        seek_ours, seek_theirs, seek_ours / seek_theirs);
    // The codec goes first, while the log, the file system and the module in host still exist.
    g_host->record.destroy(host.codec);
    benchmark::Shutdown();
    return 0;
}
