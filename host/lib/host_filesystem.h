#pragma once
// The reference host's "Filesystem" service: the shared mount and driver
// tables, plus ownership of the drivers they name.
#include <memory>
#include <utility>
#include <vector>

#include "foundation/filesystem.h"

namespace qx::host {

class HostFilesystem final : public Filesystem {
public:
    HostFilesystem() = default;
    ~HostFilesystem();
    HostFilesystem(const HostFilesystem&) = delete;
    HostFilesystem& operator=(const HostFilesystem&) = delete;

    // Makes a driver that lives as long as this file system. It is neither
    // mounted nor registered until AddMount or RegisterDriver names it.
    template <typename Driver, typename... Args>
    Driver& MakeDriver(Args&&... args) {
        auto driver = std::make_unique<Driver>(std::forward<Args>(args)...);
        Driver& made = *driver;
        owned_.push_back(std::move(driver));
        return made;
    }

    // Appends a mount: paths that start with prefix (case-sensitive) go to
    // driver with the prefix taken off. Mounts are tried in the order added;
    // an empty prefix catches every path that reaches it.
    void AddMount(const char* prefix, IFileDriver& driver);
    // Appends a driver to the ones asked, in order, for paths no mount fits.
    void RegisterDriver(IFileDriver& driver);

private:
    std::vector<std::unique_ptr<IFileDriver>> owned_;
};

}  // namespace qx::host
