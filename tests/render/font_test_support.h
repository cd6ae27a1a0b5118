#pragma once
// What the font tests share: the installed DejaVu files, a host file system
// whose memory driver serves them, and a captured log.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/filesystem.h"
#include "foundation/log.h"
#include "host/lib/host_filesystem.h"
#include "host/lib/host_memory_driver.h"

namespace qx::test {

// The bytes of an installed font file ("" when it cannot be read).
inline std::string InstalledFont(const char* file_name) {
    std::ifstream in(std::string(QX_INSTALLED_FONT_DIR) + "/" + file_name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline const std::string& SansBytes() {
    static const std::string bytes = InstalledFont("DejaVuSans.ttf");
    return bytes;
}

// The monospaced face has no kerning table.
inline const std::string& MonoBytes() {
    static const std::string bytes = InstalledFont("DejaVuSansMono.ttf");
    return bytes;
}

inline constexpr const char* sans_path = "mem/DejaVuSans.ttf";
inline constexpr const char* mono_path = "mem/DejaVuSansMono.ttf";

// Installs a file system with a memory driver for every path, and a log whose
// entries stay queued, as the module's services; puts the previous ones back.
class FontServices {
public:
    FontServices() : driver(filesystem.MakeDriver<host::MemoryFileDriver>()) {
        filesystem.AddMount("", driver);
        driver.AddFile(sans_path, SansBytes());
        driver.AddFile(mono_path, MonoBytes());
        previous_filesystem_ = g_filesystem;
        previous_log_ = g_log_system;
        g_filesystem = &filesystem;
        g_log_system = &log;
    }
    ~FontServices() {
        g_filesystem = previous_filesystem_;
        g_log_system = previous_log_;
    }
    FontServices(const FontServices&) = delete;
    FontServices& operator=(const FontServices&) = delete;

    // How often the driver was asked to open path.
    int Opens(const std::string& path) const {
        int n = 0;
        for (const std::string& request : driver.requests()) n += request == path;
        return n;
    }

    // The logged entries so far, "level: message" each.
    std::vector<std::string> Logged() const {
        std::vector<std::string> lines;
        for (u32 i = 0; i < log.queue.size(); ++i) {
            lines.push_back(std::string(log.queue[i].level.text()) + ": " +
                            log.queue[i].message.text());
        }
        return lines;
    }

    host::HostFilesystem filesystem;
    host::MemoryFileDriver& driver;
    log_system log;

private:
    Filesystem* previous_filesystem_ = nullptr;
    log_system* previous_log_ = nullptr;
};

}  // namespace qx::test
