#include "foundation/filesystem.h"

namespace qx {

Filesystem* g_filesystem = nullptr;

namespace {

// Case-sensitive. The prefix's text is null for an empty prefix, and
// starts_with accepts a null prefix for any non-empty path.
bool Fits(const Filesystem::Mount& mount, const string& path) {
    return path.starts_with(mount.prefix.text(), false);
}

const Filesystem::Mount* FirstFit(const indexed_vector<Filesystem::Mount>& mounts,
                                  const string& path) {
    for (u32 i = 0; i < mounts.count; ++i) {
        if (Fits(mounts[i], path)) return &mounts[i];
    }
    return nullptr;
}

}  // namespace

const Filesystem::Mount* Filesystem::FindMount(const char* path) const {
    return FirstFit(mounts, string(path));
}

string Filesystem::MountRelativePath(const Mount& mount, const char* path) {
    const string whole(path);
    if (!Fits(mount, whole)) return whole;
    return whole.substr(mount.prefix.length(), -1);
}

IFile* Filesystem::Open(const char* path, u32 mode) {
    if (!path) return nullptr;
    // One copy of the path serves both the mount lookup and the relative path.
    const string whole(path);
    if (const Mount* mount = FirstFit(mounts, whole)) {
        // The mount decides alone; no other driver is asked.
        const string relative = whole.substr(mount->prefix.length(), -1);
        // A path equal to the prefix leaves an empty string, whose text is
        // null; drivers are promised a NUL-terminated path.
        return mount->driver->Open(relative.text() ? relative.text() : "", mode);
    }
    for (u32 i = 0; i < drivers.count; ++i) {
        if (IFile* file = drivers[i]->Open(path, mode)) return file;
    }
    return nullptr;
}

}  // namespace qx
