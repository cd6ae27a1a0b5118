#pragma once
// A 16-bit PCM WAV file written as the samples arrive. The header's sizes are
// filled in by Finish, once the length is known.
#include <cstdint>
#include <cstdio>
#include <string>

namespace qx::demo {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();  // closes without finishing: the file keeps a zero length
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates (or truncates) the file and writes a header for interleaved
    // 16-bit samples; false with Error() set when it cannot be written.
    bool Open(const std::string& path, int channels, std::uint32_t rate);
    // Appends interleaved samples (count values, little-endian).
    bool Write(const std::int16_t* samples, std::size_t count);
    // Writes the final sizes and closes the file.
    bool Finish();

    const std::string& Error() const { return error_; }
    std::uint64_t DataBytes() const { return data_bytes_; }

private:
    bool Fail(const char* what);

    std::FILE* file_ = nullptr;
    std::string path_;
    std::string error_;
    std::uint64_t data_bytes_ = 0;
    int header_channels_ = 0;
    std::uint32_t header_rate_ = 0;
};

}  // namespace qx::demo
