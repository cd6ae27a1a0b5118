#pragma once
// The reference host's in-memory file driver, for tests.
#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"

namespace qx::host {

// Files held in memory. Each file can be told to misbehave, so that callers'
// loops over short reads, early ends and failed seeks get exercised.
class MemoryFileDriver final : public IFileDriver {
public:
    struct Behaviour {
        // At most this many bytes per Read call (0: no limit).
        u64 read_chunk = 0;
        // Reads return 0 once the position reaches this offset, as if the
        // medium failed there.
        u64 fail_reads_from = ~u64{0};
        // Seek and Rewind fail and leave the position alone.
        bool fail_seeks = false;
        // GetSize reports this instead of the content size (~0: the content
        // size). Lets a file claim more bytes than it holds, or more than 4 GiB.
        u64 reported_size = ~u64{0};
    };

    MemoryFileDriver();
    ~MemoryFileDriver() override;

    // Adds or replaces the file at path.
    void AddFile(const std::string& path, std::string contents, Behaviour behaviour);
    void AddFile(const std::string& path, std::string contents) {
        AddFile(path, std::move(contents), Behaviour{});
    }

    IFile* Open(const char* path, u32 mode) override;

    // Every path this driver was asked to open, in order; a null path is
    // recorded as "(null)".
    const std::vector<std::string>& requests() const { return requests_; }
    // Files opened by this driver and not yet deleted.
    int live_files() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::vector<std::string> requests_;
};

}  // namespace qx::host
