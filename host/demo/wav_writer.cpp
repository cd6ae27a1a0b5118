/*
 * Writes a WAV file in three steps that share one output file: Begin puts down a header with a
 * data size of zero, Write appends samples and counts their bytes, and Finish goes back to
 * overwrite the header with the real sizes. Begin also keeps the channels and rate that Finish
 * needs.
 */
#include "host/demo/wav_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace qx::demo {

namespace {

constexpr long header_size = 44;
// The RIFF size fields are 32 bits wide.
constexpr std::uint64_t max_data_bytes = 0xFFFFFFFFull - (header_size - 8);

// Shifts give the low byte first whatever the byte order of the machine.
void Put16(unsigned char* at, std::uint32_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void Put32(unsigned char* at, std::uint32_t value) {
    Put16(at, value & 0xFFFF);
    Put16(at + 2, value >> 16);
}

void FillHeader(unsigned char* header, int channels, std::uint32_t rate, std::uint32_t data_bytes) {
    const std::uint32_t block = static_cast<std::uint32_t>(channels) * 2;
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so it is the data plus 36.
    Put32(header + 4, data_bytes + header_size - 8);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);  // format chunk size
    Put16(header + 20, 1);   // PCM
    Put16(header + 22, static_cast<std::uint32_t>(channels));
    Put32(header + 24, rate);
    Put32(header + 28, rate * block);
    Put16(header + 32, block);
    Put16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    Put32(header + 40, data_bytes);
}

}  // namespace

bool WavWriter::Begin(int channels, std::uint32_t rate) {
    data_bytes_ = 0;
    unsigned char header[header_size] = {};
    FillHeader(header, channels, rate, 0);
    header_channels_ = channels;
    header_rate_ = rate;
    return file_.Write(header, sizeof header);
}

bool WavWriter::Write(const std::int16_t* samples, std::size_t count) {
    // Tested before anything is written, so the sizes always fit their 32-bit fields.
    if (data_bytes_ + count * 2 > max_data_bytes) return file_.Abandon("write", EFBIG);
    unsigned char bytes[4096];
    std::size_t done = 0;
    while (done < count) {
        const std::size_t n = std::min(count - done, sizeof bytes / 2);
        for (std::size_t i = 0; i < n; ++i)
            Put16(bytes + 2 * i, static_cast<std::uint16_t>(samples[done + i]));
        if (!file_.Write(bytes, 2 * n)) return false;
        done += n;
    }
    // Counted only once every piece of up to 2048 samples is written.
    data_bytes_ += count * 2;
    return true;
}

bool WavWriter::Finish() {
    unsigned char header[header_size] = {};
    FillHeader(header, header_channels_, header_rate_, static_cast<std::uint32_t>(data_bytes_));
    // The commit must come last, and is skipped if the seek or the header write fails.
    return file_.Seek(0) && file_.Write(header, sizeof header) && file_.Commit();
}

}  // namespace qx::demo
