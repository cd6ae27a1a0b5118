#pragma once
// A file that a program writes as its output and that appears at its path
// whole or not at all. The bytes go to a temporary file beside the target;
// Commit checks that all of them reached the file system and renames it into
// place. Whatever goes wrong (creating, a write, the close, the rename), the
// temporary file is removed, the target is left as it was, and Error() gives
// the system's reason.
//
// A target that exists and is not a regular file (a device such as /dev/null,
// a pipe) is written in place, since renaming over it would replace it; every
// write and the close are checked all the same.
#include <cstddef>
#include <string>

namespace qx::host {

class OutputFile {
public:
    OutputFile() = default;
    // Removes the temporary file unless it was committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file beside path (or opens a non-regular target),
    // so that a path that cannot be written fails before any work is done.
    // False with Error() set.
    bool Create(const std::string& path);
    // Appends size bytes. After the first failure every call fails and the
    // file can no longer be committed.
    bool Write(const void* bytes, size_t size);
    // Moves the write position to offset bytes from the start.
    bool Seek(size_t offset);
    // Flushes and closes the file and moves it to its path.
    bool Commit();
    // Closes and removes the temporary file; the target is left as it was.
    void Discard();
    // Discards the file for a reason of the writer's own (memory ran out,
    // say): Error() becomes "cannot <what> '<path>': <strerror(error_number)>".
    // Returns false.
    bool Abandon(const char* what, int error_number) { return Fail(what, error_number); }

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    // "cannot <what> '<path>': <the system's reason>" after a failure.
    const std::string& Error() const { return error_; }

private:
    bool Fail(const char* what, int error_number);

    std::string path_;         // the target, as given
    std::string destination_;  // what is replaced: the target, or the file it links to
    std::string temporary_;    // empty when the target is written in place
    std::string error_;
    int fd_ = -1;
};

}  // namespace qx::host
