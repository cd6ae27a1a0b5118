#include "foundation/filesystem.h"
#include "foundation/log.h"

namespace qx {

namespace {

void WarnAllocationFailed(const char* path) {
    string message("Failed to allocate memory to load '%1'");
    message.arg(path);
    warn(message.text(), nullptr);
}

// Exactly n elements: resize keeps a block (and its larger count) when it
// shrinks by fewer than 1,024 elements, which would leave stale bytes behind
// the file's. From empty, resize always allocates exactly n.
bool ResizeExactly(array<char>& data, u32 n) {
    data.internal_free();
    return data.resize(n);
}

}  // namespace

bool LoadWholeFile(Filesystem* filesystem, const char* path, array<char>& data) {
    IFile* file = filesystem->Open(path, 0);
    if (!file) return false;

    const u64 size = file->GetSize();
    // The array counts in 32 bits; a larger file cannot be held, and cutting
    // the count while reading the full size would overrun the block.
    if (size > 0xFFFFFFFFull || !ResizeExactly(data, static_cast<u32>(size))) {
        WarnAllocationFailed(path);
        delete file;
        return false;
    }

    // Reads may come up short before the end; only a read of 0 ends early.
    u64 total = 0;
    while (total < size) {
        const u64 got = file->Read(data.data + total, size - total);
        if (got == 0) break;
        total += got;
    }
    delete file;
    return total == size;
}

}  // namespace qx
