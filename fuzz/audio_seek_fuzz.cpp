// libFuzzer driver for seeking in chimewell's stream: a small input is opened
// with short reads, decoded a little, and sought a few times, to a target the
// input picks, back to the start and past the end.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_stream.h"

namespace {

// A few calls after a seek: enough to land and decode what follows.
constexpr long kCallsAfterSeek = 4;

void SeekTo(qx::AudioData& stream, std::size_t size, qx::i32 milliseconds) {
    if (!stream.Seek(qx::time_value::from_milliseconds(milliseconds))) std::abort();
    fuzz::Decode(stream, size, kCallsAfterSeek);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t chunk = 64 + (data[size - 1] % 8) * 2048;
    qx::AudioData* stream = fuzz::OpenInput(data, size, chunk);
    if (!stream) return 0;
    fuzz::Decode(*stream, size, kCallsAfterSeek);
    SeekTo(*stream, size, data[size - 2] * 10);  // 0 to 2.55 s
    SeekTo(*stream, size, 0);
    SeekTo(*stream, size, 250);
    if (!stream->Seek(qx::time_value(2000000000, 0))) std::abort();
    if (stream->GetState() != qx::AudioDataState::Ended) std::abort();  // parked at the end
    fuzz::Decode(*stream, size, fuzz::kToTheEnd);
    stream->release();
    return 0;
}
