#include "host/lib/host_directory_driver.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace qx::host {
namespace {

class DirectoryFile final : public IFile {
public:
    DirectoryFile(int fd, u64 size) : fd_(fd), size_(size) {}
    ~DirectoryFile() override { ::close(fd_); }

    u64 GetSize() override { return size_; }
    bool Rewind() override {
        position_ = 0;
        return true;
    }
    bool IsEOF() override { return position_ >= size_; }
    bool Seek(i64 offset, u32 origin) override {
        if (origin != 0 || offset < 0) return false;
        position_ = static_cast<u64>(offset);
        return true;
    }
    u64 Read(void* buffer, u64 n) override {
        if (n == 0 || position_ >= size_) return 0;
        const u64 want = n < SSIZE_MAX ? n : SSIZE_MAX;
        ssize_t got;
        do {
            got = ::pread(fd_, buffer, want, static_cast<off_t>(position_));
        } while (got < 0 && errno == EINTR);
        if (got <= 0) return 0;
        position_ += static_cast<u64>(got);
        return static_cast<u64>(got);
    }

private:
    int fd_;
    u64 size_;
    u64 position_ = 0;
};

// Refused before the kernel is asked: empty and absolute paths, and any ".."
// component (even one that would come back inside the root).
bool IsPlainRelativePath(const char* path) {
    if (!path || path[0] == '\0' || path[0] == '/') return false;
    for (const char* part = path; *part;) {
        const char* slash = std::strchr(part, '/');
        const size_t length = slash ? size_t(slash - part) : std::strlen(part);
        if (length == 2 && part[0] == '.' && part[1] == '.') return false;
        if (!slash) break;
        part = slash + 1;
    }
    return true;
}

// Opens path beneath the root descriptor; the kernel refuses every step that
// would leave it, symbolic links included.
int OpenBeneath(int root_fd, const char* path) {
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = ::syscall(SYS_openat2, root_fd, path, &how, sizeof how);
        if (fd >= 0) return int(fd);
        // EAGAIN: a concurrent rename raced the resolution; try again.
        if (errno != EAGAIN && errno != EINTR) return -1;
    }
    return -1;
}

// For kernels without openat2: resolve the whole path and check that the
// result still lies below the resolved root, then open it without following
// a final link.
int OpenResolvedBelow(const std::string& root, const char* path) {
    const std::string joined = root + "/" + path;
    char* resolved = ::realpath(joined.c_str(), nullptr);
    if (!resolved) return -1;
    const std::string target(resolved);
    std::free(resolved);
    if (target.size() <= root.size() || target.compare(0, root.size(), root) != 0 ||
        target[root.size()] != '/') {
        return -1;
    }
    return ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
}

}  // namespace

DirectoryFileDriver::DirectoryFileDriver(const char* root) {
    if (!root) return;
    root_fd_ = ::open(root, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root_fd_ < 0) return;
    if (char* resolved = ::realpath(root, nullptr)) {
        root_path_ = resolved;
        std::free(resolved);
        if (root_path_ == "/") root_path_.clear();  // paths below it start with the one '/'
        has_root_path_ = true;
    }
}

DirectoryFileDriver::~DirectoryFileDriver() {
    if (root_fd_ >= 0) ::close(root_fd_);
}

IFile* DirectoryFileDriver::Open(const char* path, u32 mode) {
    if (root_fd_ < 0 || mode != 0 || !IsPlainRelativePath(path)) return nullptr;

    int fd = OpenBeneath(root_fd_, path);
    if (fd < 0 && errno == ENOSYS && has_root_path_) fd = OpenResolvedBelow(root_path_, path);
    if (fd < 0) return nullptr;

    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return new DirectoryFile(fd, static_cast<u64>(info.st_size));
}

}  // namespace qx::host
