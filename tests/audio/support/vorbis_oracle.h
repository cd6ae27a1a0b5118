#pragma once
// Reference decoding with libvorbisfile, linked only into the tests: the
// samples chimewell must reproduce.
#include <cstdint>
#include <string>
#include <vector>

namespace audio_test {

struct OracleDecode {
    bool ok = false;
    int channels = 0;
    long rate = 0;
    std::int64_t frames = 0;            // samples per channel (ov_pcm_total)
    std::vector<std::int16_t> samples;  // interleaved, frames * channels values
};

// Decodes the whole file with ov_read_float; each value is lrintf(x * 32768)
// clamped to -32768..32767.
OracleDecode DecodeWithVorbisfile(const std::string& path);

// The same for bytes held in memory.
OracleDecode DecodeWithVorbisfile(const std::vector<unsigned char>& bytes);

}  // namespace audio_test
