/*
 * Serves files from strings in memory and lets each one fail or fall short on demand. AddFile
 * stores contents and behaviour in a shared block; Open hands out a reader that shares the
 * contents, copies the behaviour and keeps the block alive. A reader can therefore outlive the
 * driver, and replacing a path leaves readers already open on the old contents.
 */
#include "host/lib/host_memory_driver.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

namespace qx::host {

struct MemoryFileDriver::Shared {
    struct Entry {
        std::shared_ptr<const std::string> contents;
        Behaviour behaviour;
    };
    std::map<std::string, Entry> files;
    std::atomic<int> live_files{0};
};

namespace {

class MemoryFile final : public IFile {
public:
    MemoryFile(std::shared_ptr<const std::string> contents, MemoryFileDriver::Behaviour behaviour,
               std::shared_ptr<void> keep_alive, std::atomic<int>& live)
        : contents_(std::move(contents)),
          behaviour_(behaviour),
          keep_alive_(std::move(keep_alive)),
          live_(live) {
        ++live_;
    }
    // The count drops before the members go, since releasing keep_alive_ may destroy the block
    // that holds the counter.
    ~MemoryFile() override { --live_; }

    u64 GetSize() override {
        return behaviour_.reported_size != ~u64{0} ? behaviour_.reported_size : contents_->size();
    }
    bool Rewind() override {
        if (behaviour_.fail_seeks) return false;
        position_ = 0;
        return true;
    }
    // Looks at the real contents alone, so a read stopped early by fail_reads_from returns 0 while
    // this stays false.
    bool IsEOF() override { return position_ >= contents_->size(); }
    // Takes offsets from the start only (origin 0). A position past the end is accepted: IsEOF is
    // then true and Read gives 0.
    bool Seek(i64 offset, u32 origin) override {
        if (behaviour_.fail_seeks || origin != 0 || offset < 0) return false;
        position_ = static_cast<u64>(offset);
        return true;
    }
    u64 Read(void* buffer, u64 n) override {
        const u64 size = contents_->size();
        if (position_ >= size || position_ >= behaviour_.fail_reads_from) return 0;
        // With 10 bytes, read_chunk 4 and fail_reads_from 6, reads of 10 return 4, 2 and then 0.
        // The check above keeps both subtractions from wrapping.
        u64 count = std::min(n, size - position_);
        count = std::min(count, behaviour_.fail_reads_from - position_);
        if (behaviour_.read_chunk != 0) count = std::min(count, behaviour_.read_chunk);
        std::memcpy(buffer, contents_->data() + position_, count);
        position_ += count;
        return count;
    }

private:
    std::shared_ptr<const std::string> contents_;
    MemoryFileDriver::Behaviour behaviour_;
    std::shared_ptr<void> keep_alive_;  // the counter below outlives the driver if need be
    std::atomic<int>& live_;
    u64 position_ = 0;
};

}  // namespace

MemoryFileDriver::MemoryFileDriver() : shared_(std::make_shared<Shared>()) {}
MemoryFileDriver::~MemoryFileDriver() = default;

void MemoryFileDriver::AddFile(const std::string& path, std::string contents, Behaviour behaviour) {
    shared_->files[path] = {std::make_shared<const std::string>(std::move(contents)), behaviour};
}

IFile* MemoryFileDriver::Open(const char* path, u32 mode) {
    requests_.push_back(path ? path : "(null)");
    if (!path || mode != 0) return nullptr;
    const auto found = shared_->files.find(path);
    if (found == shared_->files.end()) return nullptr;
    return new MemoryFile(found->second.contents, found->second.behaviour, shared_,
                          shared_->live_files);
}

int MemoryFileDriver::live_files() const { return shared_->live_files.load(); }

}  // namespace qx::host
