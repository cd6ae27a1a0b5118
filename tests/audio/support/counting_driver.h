#pragma once
// A file driver that forwards to another one and counts the reads of the files
// it hands out, so that tests can bound the work of each stream call.
#include <memory>

#include "foundation/file.h"

namespace audio_test {

class CountingDriver final : public qx::IFileDriver {
public:
    explicit CountingDriver(qx::IFileDriver& inner)
        : inner_(inner), reads_(std::make_shared<long>(0)) {}

    qx::IFile* Open(const char* path, qx::u32 mode) override;

    // Read calls made on every file of this driver so far.
    long reads() const { return *reads_; }

private:
    qx::IFileDriver& inner_;
    std::shared_ptr<long> reads_;
};

}  // namespace audio_test
