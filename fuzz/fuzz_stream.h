#pragma once
// What the audio fuzz drivers share: the fuzzer's bytes served as the one
// file of the host's file system, opened by chimewell's codec, and a decode
// loop that checks what a host relies on. A stall, a write past the host's
// buffer, or anything the sanitizers see is a finding.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/filesystem.h"
#include "foundation/log.h"
#include "plugins/audio/codec/stb_audio_codec.h"

namespace fuzz {

// The input as a file whose reads return at most `chunk` bytes.
class FuzzFile final : public qx::IFile {
public:
    FuzzFile(const std::uint8_t* data, std::size_t size, std::size_t chunk)
        : data_(data), size_(size), chunk_(chunk) {}
    qx::u64 GetSize() override { return size_; }
    bool Rewind() override {
        position_ = 0;
        return true;
    }
    bool IsEOF() override { return position_ >= size_; }
    bool Seek(qx::i64 offset, qx::u32) override {
        position_ = offset < 0 ? 0 : static_cast<std::size_t>(offset);
        return true;
    }
    qx::u64 Read(void* buffer, qx::u64 n) override {
        if (position_ >= size_) return 0;
        const std::size_t count =
            std::min<std::size_t>({static_cast<std::size_t>(n), size_ - position_, chunk_});
        std::memcpy(buffer, data_ + position_, count);
        position_ += count;
        return count;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t chunk_;
    std::size_t position_ = 0;
};

class FuzzDriver final : public qx::IFileDriver {
public:
    qx::IFile* Open(const char*, qx::u32) override { return new FuzzFile(data, size, chunk); }
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t chunk = 0;
};

// Opens the input through the codec, with reads of at most `chunk` bytes.
// Null when the codec refuses it; otherwise the caller holds a reference.
inline qx::AudioData* OpenInput(const std::uint8_t* data, std::size_t size, std::size_t chunk) {
    static FuzzDriver driver;
    static qx::Filesystem filesystem;
    if (filesystem.drivers.count == 0) filesystem.drivers.push_back(&driver);
    qx::g_filesystem = &filesystem;
    qx::g_log_system = nullptr;
    driver.data = data;
    driver.size = size;
    driver.chunk = chunk;

    qx::STBAudioCodec codec;
    qx::AudioData* stream = codec.Open("input.ogg");
    if (stream) stream->add_ref();
    return stream;
}

// Decodes until Ended, or for at most `calls` calls, into a buffer of exactly
// GetMaxChunkSize bytes (the room a host gives), so that a longer write is
// caught. Reaching Ended must take at most a few calls per byte.
inline void Decode(qx::AudioData& stream, std::size_t size, long calls) {
    const qx::i64 room = stream.GetMaxChunkSize();
    std::vector<qx::i16> out(static_cast<std::size_t>(room / 2) + (room == 0));
    const long stall_limit = 4 * static_cast<long>(size) + 1000;
    for (long call = 0; call < calls && stream.GetState() == qx::AudioDataState::Ready; ++call) {
        if (call == stall_limit) std::abort();  // the stream stalls in Ready
        qx::time_value timestamp;
        const qx::i64 bytes = stream.Decode(out.data(), &timestamp);
        if (bytes < 0 || bytes > room) std::abort();
    }
}

constexpr long kToTheEnd = 1L << 40;

}  // namespace fuzz
