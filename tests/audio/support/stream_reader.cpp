/*
 * Pulls 16-bit samples out of a stream one Decode at a time and compares them with reference
 * samples. DecodeToEnd repeats DecodeOnce and records for each call its bytes, timestamp and
 * running frame count.
 */
#include "audio/support/stream_reader.h"

#include <cstdlib>

namespace audio_test {

std::vector<std::int16_t> DecodeOnce(qx::AudioData& stream, qx::time_value* timestamp) {
    const std::int64_t room = stream.GetMaxChunkSize();
    // One sample more than the chunk needs, so an odd size fits and data() has storage even when
    // room is 0.
    std::vector<std::int16_t> out(static_cast<size_t>(room / 2 + 1), 0x5A5A);
    const std::int64_t bytes = stream.Decode(out.data(), timestamp);
    out.resize(bytes > 0 ? static_cast<size_t>(bytes / 2) : 0);
    return out;
}

DecodedStream DecodeToEnd(qx::AudioData& stream, long max_calls) {
    DecodedStream result;
    const int channels = stream.channels;
    for (long i = 0; i < max_calls; ++i) {
        // Checked before each Decode, so a stream that has already ended gives no calls.
        if (stream.GetState() == qx::AudioDataState::Ended) {
            result.ended = true;
            break;
        }
        DecodeCall call;
        call.timestamp = NotWritten();
        const std::vector<std::int16_t> out = DecodeOnce(stream, &call.timestamp);
        call.bytes = static_cast<std::int64_t>(out.size()) * 2;
        result.samples.insert(result.samples.end(), out.begin(), out.end());
        call.frames_after = result.frames(channels);
        result.calls.push_back(call);
    }
    return result;
}

int MaxDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b,
                  std::int64_t offset) {
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::int64_t j = offset + static_cast<std::int64_t>(i);
        // 65536 is one more than two 16-bit samples can differ by, so running outside b stands out
        // from a real mismatch. An empty a gives 0.
        const int d = (j < 0 || j >= static_cast<std::int64_t>(b.size()))
                          ? 65536
                          : std::abs(a[i] - b[static_cast<size_t>(j)]);
        if (d > worst) worst = d;
    }
    return worst;
}

qx::time_value NotWritten() { return qx::time_value(12345, 678); }

qx::time_value TimestampAt(std::int64_t position, std::uint32_t rate) {
    // Multiplied in 64 bits and cut down to whole milliseconds: sample 1,000 at 44,100 Hz gives 22
    // ms.
    return qx::time_value::from_milliseconds(static_cast<qx::i32>(position * 1000 / rate));
}

bool operator==(const qx::time_value& a, const qx::time_value& b) {
    return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}

}  // namespace audio_test
