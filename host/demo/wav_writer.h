#pragma once
// A 16-bit PCM WAV file written as the samples arrive, into an output file
// that appears at its path only once it is whole. The header's sizes are
// filled in by Finish, once the length is known.
#include <cstdint>
#include <string>

#include "host/lib/output_file.h"

namespace qx::demo {

class WavWriter {
public:
    // file must be created and outlive the writer; what is not finished is
    // left to the file, which removes it.
    explicit WavWriter(host::OutputFile& file) : file_(file) {}
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Writes a header for interleaved 16-bit samples; false with Error() set
    // when it cannot be written.
    bool Begin(int channels, std::uint32_t rate);
    // Appends interleaved samples (count values, little-endian).
    bool Write(const std::int16_t* samples, std::size_t count);
    // Writes the final sizes and commits the file.
    bool Finish();

    const std::string& Error() const { return file_.Error(); }
    std::uint64_t DataBytes() const { return data_bytes_; }

private:
    host::OutputFile& file_;
    std::uint64_t data_bytes_ = 0;
    int header_channels_ = 0;
    std::uint32_t header_rate_ = 0;
};

}  // namespace qx::demo
