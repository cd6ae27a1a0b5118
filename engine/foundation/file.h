#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// The host's file drivers and open files. Host and plug-ins are built from
// this one declaration, so both agree on the order of the virtual slots; keep
// the slots, including the ones the plug-ins never call, in this order.
#include "foundation/types.h"

namespace qx {

class IFile {
public:
    // Closes and frees the file; its owner deletes it exactly once.
    virtual ~IFile() = default;

    // Size of the whole file in bytes, whatever the position.
    virtual u64 GetSize() = 0;
    // The next read starts at byte 0. Callers ignore the result.
    virtual bool Rewind() = 0;
    // True once the position is at the end of the file.
    virtual bool IsEOF() = 0;
    // A host slot that plug-in code never calls.
    virtual void HostReserved() {}
    // Origin 0: the next read starts offset bytes from the start. Callers
    // ignore the result.
    virtual bool Seek(i64 offset, u32 origin) = 0;
    // Reads at most n bytes at the position and advances it. Returns the count
    // read: 0 at the end, never more than n. Fewer than n before the end is
    // allowed; the next read continues from there.
    virtual u64 Read(void* buffer, u64 n) = 0;
};

class IFileDriver {
public:
    virtual ~IFileDriver() = default;

    // Host slots that plug-in code never calls.
    virtual void HostReserved1() {}
    virtual void HostReserved2() {}
    virtual void HostReserved3() {}
    virtual void HostReserved4() {}
    virtual void HostReserved5() {}
    virtual void HostReserved6() {}

    // path is NUL-terminated and relative to the driver's mount; the plug-ins
    // pass mode 0 and only read. Null means this driver cannot open the path
    // (the next driver may be asked). The caller owns the file.
    virtual IFile* Open(const char* path, u32 mode) = 0;
};

}  // namespace qx
