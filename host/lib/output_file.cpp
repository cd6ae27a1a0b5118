#include "host/lib/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qx::host {

namespace {

// Tells temporary files of one process apart, also when two outputs go to
// the same folder at once.
std::atomic<unsigned> temporary_serial{0};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Fail(const char* what, int error_number) {
    if (error_.empty())
        error_ = std::string("cannot ") + what + " '" + path_ + "': " + std::strerror(error_number);
    Discard();
    return false;
}

bool OutputFile::Create(const std::string& path) {
    Discard();
    path_ = path;
    destination_ = path;
    error_.clear();

    struct stat existing;
    if (::stat(path.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) return Fail("create", EISDIR);
        if (!S_ISREG(existing.st_mode)) {
            fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            return fd_ >= 0 || Fail("create", errno);
        }
        // A link to a file: the file it names is replaced, the link stays.
        char real[PATH_MAX];
        if (::realpath(path.c_str(), real)) destination_ = real;
    }

    // Created with O_EXCL so that nothing else's file is ever taken over, and
    // with the usual mode (the umask applies).
    const std::string stem = FolderOf(destination_) + "." + NameOf(destination_) + ".part-" +
                             std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = stem + std::to_string(temporary_serial++);
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temporary_ = candidate;
            return true;
        }
        if (errno != EEXIST) return Fail("create", errno);
    }
    return Fail("create", EEXIST);
}

bool OutputFile::Write(const void* bytes, size_t size) {
    if (fd_ < 0) return false;
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = ::write(fd_, at, size);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return Fail("write", errno);
        if (written == 0) return Fail("write", ENOSPC);
        at += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool OutputFile::Seek(size_t offset) {
    if (fd_ < 0) return false;
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return Fail("write", errno);
    return true;
}

bool OutputFile::Commit() {
    if (fd_ < 0) return false;
    // A file system may report a full disk only when the data is flushed.
    if (!temporary_.empty() && ::fsync(fd_) != 0) return Fail("write", errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Fail("close", errno);
    if (temporary_.empty()) return true;
    if (::rename(temporary_.c_str(), destination_.c_str()) != 0) return Fail("replace", errno);
    temporary_.clear();
    return true;
}

void OutputFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace qx::host
