#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// Opening files on the host's file system: the first mount whose prefix
// starts the path picks the driver (which gets the rest of the path);
// when no mount fits, every registered driver is asked in turn with the whole
// path.
//
// Plug-in code works directly on the host's object, whose first two members
// are shared; the host fills both tables and does not change them while
// plug-in code runs, so no lock is taken.
#include "cstl/array"
#include "cstl/indexed_vector"
#include "foundation/file.h"
#include "foundation/string.h"
#include "foundation/types.h"

namespace qx {

class Filesystem {
public:
    struct Mount {
        string prefix;                  // matched byte for byte, letter case included
        IFileDriver* driver = nullptr;  // owned by the host
    };

    // Null for a null path. The caller owns the file and deletes it.
    IFile* Open(const char* path, u32 mode);

    // The first mount, in table order, whose prefix starts the path. A mount
    // with an empty prefix fits every non-empty path; an empty path fits none.
    const Mount* FindMount(const char* path) const;

    // The path behind the mount's prefix when the prefix fits, else the whole
    // path.
    static string MountRelativePath(const Mount& mount, const char* path);

    // Shared layout: the host's members begin with these two.
    indexed_vector<Mount> mounts;
    indexed_vector<IFileDriver*> drivers;  // owned by the host
};

// Reads the whole file at path into data, which then holds exactly the
// file's bytes. False when the file cannot be opened (not logged), when the
// buffer cannot be had (logged as a warning) or when the file ends before its
// reported size.
bool LoadWholeFile(Filesystem* filesystem, const char* path, array<char>& data);

// The "Filesystem" service of this module, set when the module is loaded
// into the host.
extern Filesystem* g_filesystem;

static_assert(sizeof(Filesystem::Mount) == 32 && offsetof(Filesystem::Mount, driver) == 24);
static_assert(offsetof(Filesystem, mounts) == 0 && offsetof(Filesystem, drivers) == 32);

}  // namespace qx
