/*
 * Decodes a whole Ogg Vorbis file with libvorbisfile into interleaved 16-bit samples for the tests
 * to compare against. The file is held in memory and served through read, seek and tell callbacks
 * that share one MemorySource. A file that cannot be opened or decoded without a gap gives a
 * result with no samples.
 */
#include "audio/support/vorbis_oracle.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace audio_test {
namespace {

// Borrows the bytes, which must outlive the decode. position stays between 0 and the size, so the
// subtraction in MemoryRead cannot wrap.
struct MemorySource {
    const std::vector<unsigned char>* bytes;
    size_t position;
};

size_t MemoryRead(void* out, size_t size, size_t count, void* source) {
    auto* memory = static_cast<MemorySource*>(source);
    const size_t wanted = size * count;
    const size_t left = memory->bytes->size() - memory->position;
    const size_t n = std::min(wanted, left);
    std::memcpy(out, memory->bytes->data() + memory->position, n);
    memory->position += n;
    return size ? n / size : 0;
}

int MemorySeek(void* source, ogg_int64_t offset, int whence) {
    auto* memory = static_cast<MemorySource*>(source);
    ogg_int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<ogg_int64_t>(memory->position);
    if (whence == SEEK_END) base = static_cast<ogg_int64_t>(memory->bytes->size());
    const ogg_int64_t target = base + offset;
    // The end itself is a valid target: vorbisfile seeks there and asks for the position to learn
    // the length.
    if (target < 0 || target > static_cast<ogg_int64_t>(memory->bytes->size())) return -1;
    memory->position = static_cast<size_t>(target);
    return 0;
}

long MemoryTell(void* source) {
    return static_cast<long>(static_cast<MemorySource*>(source)->position);
}

std::int16_t ToShort(float value) {
    long v = lrintf(value * 32768.0f);
    // Full scale 1.0 scales to 32768, one past the largest short, and is clamped to 32767; 0.5
    // gives 16384.
    return static_cast<std::int16_t>(std::clamp(v, -32768L, 32767L));
}

}  // namespace

OracleDecode DecodeWithVorbisfile(const std::vector<unsigned char>& bytes) {
    OracleDecode result;
    MemorySource source{&bytes, 0};
    // No close callback, since the bytes belong to the caller.
    ov_callbacks callbacks{MemoryRead, MemorySeek, nullptr, MemoryTell};
    OggVorbis_File file;
    if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0) return result;
    const vorbis_info* info = ov_info(&file, -1);
    result.channels = info->channels;
    result.rate = info->rate;
    // With -1 this is the total over all links of a chained file.
    result.frames = ov_pcm_total(&file, -1);
    // ov_pcm_total gives a negative code on failure, which would turn into a huge size_t without
    // the max.
    result.samples.reserve(static_cast<size_t>(std::max<std::int64_t>(result.frames, 0)) *
                           static_cast<size_t>(result.channels));
    int section = 0;
    for (;;) {
        float** pcm = nullptr;
        // n counts samples per channel. pcm points to one array per channel inside vorbisfile, so
        // they are copied out, interleaved, before the next read.
        const long n = ov_read_float(&file, &pcm, 4096, &section);
        if (n == 0) break;
        if (n < 0) {  // a hole in the stream: the file is not a clean reference
            ov_clear(&file);
            return OracleDecode{};
        }
        for (long i = 0; i < n; ++i)
            for (int c = 0; c < result.channels; ++c) result.samples.push_back(ToShort(pcm[c][i]));
    }
    ov_clear(&file);
    result.ok = true;
    return result;
}

OracleDecode DecodeWithVorbisfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return OracleDecode{};
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    return DecodeWithVorbisfile(bytes);
}

}  // namespace audio_test
