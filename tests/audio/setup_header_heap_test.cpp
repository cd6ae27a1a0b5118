// A setup header that stb_vorbis refuses costs nothing: whatever its open had
// allocated is freed with it, however often a host tries, and the blocks of
// every other stream, on this thread or another, stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own count (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "audio/support/audio_host.h"
#include "audio/support/stream_reader.h"
#include "foundation/file.h"
#include "vorbis_stream_builder.h"

namespace audio_test {
namespace {

using vorbis_fixture::Bytes;

// Bytes in use on the heap (the sanitizer's own heap in an ASan build).
std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// A mono 44.1 kHz stream whose setup header starts with one sparse codebook
// of the given codeword lengths (0: entry unused). The header ends after the
// codeword lengths: the damage under test is among them.
Bytes FileWithCodebook(const std::vector<int>& lengths) {
    vorbis_fixture::Stream stream;
    stream.log_long_block = 11;
    stream.vendor = "test";
    stream.serial = 0;
    vorbis_fixture::Codebook& book = stream.setup.codebooks[0];
    book.entries = static_cast<std::uint32_t>(lengths.size());
    book.coding = vorbis_fixture::Codebook::Coding::Sparse;
    book.lengths.clear();
    for (int length : lengths) book.lengths.push_back(static_cast<std::uint8_t>(length));
    book.ends_after_lengths = true;
    return vorbis_fixture::Write(stream);
}

// 65,536 entries, few of them used: the codebook stays sparse, and stb keeps
// its lengths in a temporary block of 64 KB while it reads them.
constexpr std::size_t kEntries = 65536;

struct Damage {
    const char* name;
    std::vector<int> used_lengths;  // of the first entries; the rest are unused
};

const Damage kDamages[] = {
    {"a 32-bit codeword", {32}},
    {"three 1-bit codewords (an over-full code)", {1, 1, 1}},
};

Bytes DamagedFile(const Damage& damage) {
    std::vector<int> lengths(kEntries, 0);
    std::copy(damage.used_lengths.begin(), damage.used_lengths.end(), lengths.begin());
    return FileWithCodebook(lengths);
}

// Files served from memory without any bookkeeping, so that several threads
// may open them at once.
class ReadOnlyDriver final : public qx::IFileDriver {
public:
    explicit ReadOnlyDriver(std::map<std::string, Bytes> files) : files_(std::move(files)) {}

    qx::IFile* Open(const char* path, qx::u32) override {
        const auto found = files_.find(path);
        return found == files_.end() ? nullptr : new File(found->second);
    }

private:
    class File final : public qx::IFile {
    public:
        explicit File(const Bytes& bytes) : bytes_(bytes) {}
        qx::u64 GetSize() override { return bytes_.size(); }
        bool Rewind() override { return Seek(0, 0); }
        bool IsEOF() override { return position_ >= bytes_.size(); }
        bool Seek(qx::i64 offset, qx::u32) override {
            position_ = std::min<std::size_t>(
                static_cast<std::size_t>(std::max<qx::i64>(offset, 0)), bytes_.size());
            return true;
        }
        qx::u64 Read(void* buffer, qx::u64 n) override {
            const std::size_t count =
                std::min<std::size_t>(static_cast<std::size_t>(n), bytes_.size() - position_);
            std::memcpy(buffer, bytes_.data() + position_, count);
            position_ += count;
            return count;
        }

    private:
        const Bytes& bytes_;
        std::size_t position_ = 0;
    };

    const std::map<std::string, Bytes> files_;
};

const char* const kGoodFile = "sine_8k_stereo_5s.ogg";

class SetupHeaderHarness {
public:
    SetupHeaderHarness() {
        std::map<std::string, Bytes> files{{kGoodFile, ReadFixture(kGoodFile)}};
        for (const Damage& damage : kDamages) files[damage.name] = DamagedFile(damage);
        loaded.host.filesystem.AddMount(
            "ro/", loaded.host.filesystem.MakeDriver<ReadOnlyDriver>(std::move(files)));
    }

    qx::AudioData* Open(const std::string& name) {
        return loaded.codec->Open(("ro/" + name).c_str());
    }
    // The good file decoded to its end on its own.
    DecodedStream DecodeGoodFileAlone() {
        qx::AudioData* alone = Open(kGoodFile);
        if (!alone) return {};
        alone->add_ref();
        DecodedStream decoded = DecodeToEnd(*alone);
        alone->release();
        return decoded;
    }

    LoadedCodec loaded;
};

TEST(AudioSetupHeaderHeap, ThousandRefusedOpensLeaveTheHeapAsItWas) {
    SetupHeaderHarness harness;
    ASSERT_NE(harness.loaded.codec, nullptr);
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        ASSERT_EQ(harness.Open(damage.name), nullptr);  // whatever a first open sets up lazily
        const std::size_t before = HeapInUse();
        int opened = 0;
        for (int i = 0; i < 1000; ++i) opened += harness.Open(damage.name) != nullptr;
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(HeapInUse(), before);
    }
}

// The good file decoded with a refused open after every Decode gives the
// same samples as decoded alone: no block of the open stream was freed.
TEST(AudioSetupHeaderHeap, RefusedOpensLeaveAnOpenStreamAlone) {
    SetupHeaderHarness harness;
    ASSERT_NE(harness.loaded.codec, nullptr);
    const DecodedStream reference = harness.DecodeGoodFileAlone();
    ASSERT_TRUE(reference.ended);
    ASSERT_FALSE(reference.samples.empty());

    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        qx::AudioData* stream = harness.Open(kGoodFile);
        ASSERT_NE(stream, nullptr);
        stream->add_ref();
        std::vector<std::int16_t> samples;
        for (int call = 0; call < 100000 && stream->GetState() == qx::AudioDataState::Ready;
             ++call) {
            qx::time_value timestamp;
            const std::vector<std::int16_t> out = DecodeOnce(*stream, &timestamp);
            samples.insert(samples.end(), out.begin(), out.end());
            EXPECT_EQ(harness.Open(damage.name), nullptr);
        }
        EXPECT_EQ(stream->GetState(), qx::AudioDataState::Ended);
        EXPECT_EQ(samples, reference.samples);
        stream->release();
    }
}

// Threads that open good and damaged files at the same time: a refused open
// on one thread frees none of the blocks of an open running on another.
TEST(AudioSetupHeaderHeapConcurrency, RefusedOpensOnOneThreadLeaveOtherThreadsOpensAlone) {
    SetupHeaderHarness harness;
    ASSERT_NE(harness.loaded.codec, nullptr);
    const DecodedStream reference = harness.DecodeGoodFileAlone();
    ASSERT_TRUE(reference.ended);

    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<int> accepted_damage(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const Damage& damage = kDamages[(t + round) % std::size(kDamages)];
                qx::AudioData* stream = harness.Open(kGoodFile);
                if (!stream) {
                    ++mismatches[t];
                    continue;
                }
                stream->add_ref();
                for (int i = 0; i < 5; ++i)
                    accepted_damage[t] += harness.Open(damage.name) != nullptr;
                mismatches[t] += DecodeToEnd(*stream).samples != reference.samples;
                stream->release();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
        EXPECT_EQ(accepted_damage[t], 0) << "thread " << t;
    }
}

}  // namespace
}  // namespace audio_test
