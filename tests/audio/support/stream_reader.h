#pragma once
// Drives an audio stream the way a host does and keeps what came out.
#include <cstdint>
#include <vector>

#include "core/audio_data.h"

namespace audio_test {

struct DecodeCall {
    std::int64_t bytes = 0;
    qx::time_value timestamp;
    std::int64_t frames_after = 0;  // samples per channel returned up to and including this call
};

struct DecodedStream {
    std::vector<std::int16_t> samples;  // interleaved
    std::vector<DecodeCall> calls;
    bool ended = false;  // GetState reported Ended before the call limit
    std::int64_t frames(int channels) const {
        return channels ? static_cast<std::int64_t>(samples.size()) / channels : 0;
    }
};

// Calls Decode until GetState reports Ended, at most max_calls times.
DecodedStream DecodeToEnd(qx::AudioData& stream, long max_calls = 1000000);

// One Decode into a buffer of GetMaxChunkSize bytes; the samples it wrote.
std::vector<std::int16_t> DecodeOnce(qx::AudioData& stream, qx::time_value* timestamp);

// Largest absolute difference between a[i] and b[offset + i] over a's length
// (a value past b's end counts as a difference of 65536).
int MaxDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b,
                  std::int64_t offset = 0);

// What DecodeToEnd puts in a timestamp before each call, to tell a written
// timestamp from one left alone.
qx::time_value NotWritten();

// The timestamp a position in samples should produce.
qx::time_value TimestampAt(std::int64_t position, std::uint32_t rate);

bool operator==(const qx::time_value& a, const qx::time_value& b);

}  // namespace audio_test
