#include "host/lib/host_filesystem.h"

namespace qx::host {

HostFilesystem::~HostFilesystem() {
    // The tables only name the drivers; empty them before the drivers go.
    mounts.clear(true);
    drivers.clear(true);
}

void HostFilesystem::AddMount(const char* prefix, IFileDriver& driver) {
    mounts.push_back(Filesystem::Mount{string(prefix), &driver});
}

void HostFilesystem::RegisterDriver(IFileDriver& driver) { drivers.push_back(&driver); }

}  // namespace qx::host
