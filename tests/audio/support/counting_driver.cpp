/*
 * Wraps each file the inner driver opens so that a Read raises one total, shared by the driver and
 * its files, while the other calls pass straight through.
 */
#include "audio/support/counting_driver.h"

namespace audio_test {
namespace {

class CountingFile final : public qx::IFile {
public:
    CountingFile(qx::IFile* inner, std::shared_ptr<long> reads)
        : inner_(inner), reads_(std::move(reads)) {}
    // The wrapper owns the inner file.
    ~CountingFile() override { delete inner_; }

    qx::u64 GetSize() override { return inner_->GetSize(); }
    bool Rewind() override { return inner_->Rewind(); }
    bool IsEOF() override { return inner_->IsEOF(); }
    bool Seek(qx::i64 offset, qx::u32 origin) override { return inner_->Seek(offset, origin); }
    qx::u64 Read(void* buffer, qx::u64 n) override {
        // Counted before forwarding, so a read that finds the end counts too.
        ++*reads_;
        return inner_->Read(buffer, n);
    }

private:
    qx::IFile* inner_;
    std::shared_ptr<long> reads_;
};

}  // namespace

qx::IFile* CountingDriver::Open(const char* path, qx::u32 mode) {
    qx::IFile* file = inner_.Open(path, mode);
    return file ? new CountingFile(file, reads_) : nullptr;
}

}  // namespace audio_test
