// libFuzzer driver for chimewell's stream without seeking: the input is
// opened and decoded to the end, with whole or short reads as its last byte
// picks. Kept to what one input needs, so that the fuzzer gets through many.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Whole reads, and short reads that split pages and packets at odd places.
    static constexpr std::size_t kChunks[] = {~std::size_t{0}, 61, 509, 4093};
    const std::size_t chunk = size > 0 ? kChunks[data[size - 1] % 4] : kChunks[0];
    qx::AudioData* stream = fuzz::OpenInput(data, size, chunk);
    if (!stream) return 0;
    fuzz::Decode(*stream, size, fuzz::kToTheEnd);
    stream->release();
    return 0;
}
