#pragma once
// The reference host's driver for real files below a root folder.
#include <string>

#include "foundation/file.h"

namespace qx::host {

// Serves the regular files below a root folder, read-only (mode 0). A path
// that would leave the root is refused: absolute paths, any ".." component,
// and symbolic links that resolve outside the root (or to an absolute
// target). The kernel resolves the path beneath the root's descriptor, so a
// link swapped in while opening cannot escape either.
class DirectoryFileDriver final : public IFileDriver {
public:
    explicit DirectoryFileDriver(const char* root);
    ~DirectoryFileDriver() override;
    DirectoryFileDriver(const DirectoryFileDriver&) = delete;
    DirectoryFileDriver& operator=(const DirectoryFileDriver&) = delete;

    // False when the root folder could not be opened; every Open then fails.
    bool IsOpen() const { return root_fd_ >= 0; }

    IFile* Open(const char* path, u32 mode) override;

private:
    int root_fd_ = -1;
    // The resolved root without a trailing '/', for kernels without
    // beneath-resolution.
    std::string root_path_;
    bool has_root_path_ = false;
};

}  // namespace qx::host
