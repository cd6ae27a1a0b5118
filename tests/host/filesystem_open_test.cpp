// Plug-in file opening on the host's file system: which driver gets which
// path, by the mount table and the fall-back driver list.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/lib/host_filesystem.h"
#include "host/lib/host_memory_driver.h"

namespace {

using qx::IFile;
using qx::host::HostFilesystem;
using qx::host::MemoryFileDriver;

// Lies outside the driver numbers 0 to 2, so it cannot be mistaken for one.
constexpr int kNone = -1;

// driver is an index into the fixture's drivers_, because the drivers themselves do not exist
// until Build runs.
struct MountSpec {
    const char* prefix;
    int driver;
};

// The order in mounts and registered is the order in which Build adds them, and several cases
// depend on it.
struct OpenCase {
    const char* name;
    std::vector<MountSpec> mounts;
    std::vector<int> registered;
    const char* path;
    // What each of the three drivers was asked, in order.
    std::vector<std::string> asked[3];
    // The driver whose file comes back, or kNone.
    int opened_by;
};

// Three drivers; each can open every path the cases use, and its files hold
// its own number, so the file that comes back tells who opened it.
class FilesystemOpen : public ::testing::Test {
protected:
    void Build(const OpenCase& c, const std::vector<int>& refusing = {}) {
        fs_ = std::make_unique<HostFilesystem>();
        for (int i = 0; i < 3; ++i) {
            drivers_[i] = &fs_->MakeDriver<MemoryFileDriver>();
            const bool refuses = std::find(refusing.begin(), refusing.end(), i) != refusing.end();
            if (refuses) continue;
            for (const char* path :
                 {"data/x.ogg", "x.ogg", "music/y.ogg", "ta/x.ogg", "", "Data/x.ogg", "data/"}) {
                drivers_[i]->AddFile(path, std::to_string(i));
            }
        }
        for (const auto& m : c.mounts) fs_->AddMount(m.prefix, *drivers_[m.driver]);
        for (int d : c.registered) fs_->RegisterDriver(*drivers_[d]);
    }

    // Takes ownership of the file and deletes it. The single byte is the driver's digit, so '2' -
    // '0' gives 2. Should the read fail, who stays 0 and the result is -48, which matches no
    // driver and not kNone either.
    int Opener(IFile* file) {
        if (!file) return kNone;
        char who = 0;
        EXPECT_EQ(file->Read(&who, 1), 1u);
        delete file;
        return who - '0';
    }

    std::unique_ptr<HostFilesystem> fs_;
    MemoryFileDriver* drivers_[3] = {};
};

TEST_F(FilesystemOpen, MountsAndFallBackPickTheDriverAndPath) {
    const OpenCase cases[] = {
        {"prefix fits: the rest of the path",
         {{"data/", 0}, {"", 1}},
         {},
         "data/x.ogg",
         {{"x.ogg"}, {}, {}},
         0},
        {"empty prefix catches the rest unchanged",
         {{"data/", 0}, {"", 1}},
         {},
         "music/y.ogg",
         {{}, {"music/y.ogg"}, {}},
         1},
        {"empty prefix first catches every path",
         {{"", 1}, {"data/", 0}},
         {},
         "data/x.ogg",
         {{}, {"data/x.ogg"}, {}},
         1},
        {"first fitting mount wins over a longer one",
         {{"da", 0}, {"data/", 1}},
         {},
         "data/x.ogg",
         {{"ta/x.ogg"}, {}, {}},
         0},
        {"letter case must match; unmatched paths fall back whole",
         {{"data/", 0}},
         {1},
         "Data/x.ogg",
         {{}, {"Data/x.ogg"}, {}},
         1},
        {"prefix longer than the path does not fit",
         {{"data/x.ogg.bak", 0}},
         {1},
         "data/x.ogg",
         {{}, {"data/x.ogg"}, {}},
         1},
        {"path equal to the prefix hands the driver an empty text",
         {{"data/", 0}},
         {1},
         "data/",
         {{""}, {}, {}},
         0},
        {"an empty path fits no mount, not even an empty prefix",
         {{"", 0}},
         {1},
         "",
         {{}, {""}, {}},
         1},
        {"no mount and no driver", {}, {}, "data/x.ogg", {{}, {}, {}}, kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c);
        EXPECT_EQ(Opener(fs_->Open(c.path, 0)), c.opened_by);
        for (int d = 0; d < 3; ++d)
            EXPECT_EQ(drivers_[d]->requests(), c.asked[d]) << "driver " << d;
    }
}

TEST_F(FilesystemOpen, AMountedDriverThatRefusesEndsTheSearch) {
    const OpenCase c{"", {{"data/", 0}}, {1, 2}, "data/x.ogg", {}, kNone};
    Build(c, /*refusing=*/{0});
    // Drivers 1 and 2 both hold "data/x.ogg" and are registered, so a null result shows that a
    // fitting mount closes the way to the fall-back list.
    EXPECT_EQ(fs_->Open(c.path, 0), nullptr);
    EXPECT_EQ(drivers_[0]->requests(), std::vector<std::string>{"x.ogg"});
    EXPECT_TRUE(drivers_[1]->requests().empty());
    EXPECT_TRUE(drivers_[2]->requests().empty());
}

TEST_F(FilesystemOpen, FallBackStopsAtTheFirstDriverThatOpens) {
    const OpenCase c{"", {}, {0, 1, 2}, "music/y.ogg", {}, kNone};
    Build(c, /*refusing=*/{0});
    // Driver 0 is asked first and has no files, driver 1 opens the path, and driver 2 could have
    // done so but is not reached.
    EXPECT_EQ(Opener(fs_->Open(c.path, 0)), 1);
    EXPECT_EQ(drivers_[0]->requests(), std::vector<std::string>{"music/y.ogg"});
    EXPECT_EQ(drivers_[1]->requests(), std::vector<std::string>{"music/y.ogg"});
    EXPECT_TRUE(drivers_[2]->requests().empty());
}

TEST_F(FilesystemOpen, ANullPathAsksNobody) {
    const OpenCase c{"", {{"", 0}}, {1}, nullptr, {}, kNone};
    // Both an empty-prefix mount and a registered driver are in place, so each way of reaching a
    // driver is open when the null path arrives.
    Build(c);
    EXPECT_EQ(fs_->Open(nullptr, 0), nullptr);
    EXPECT_TRUE(drivers_[0]->requests().empty());
    EXPECT_TRUE(drivers_[1]->requests().empty());
}

TEST(FilesystemMount, RelativePathAndLookupFollowThePrefix) {
    HostFilesystem fs;
    MemoryFileDriver& driver = fs.MakeDriver<MemoryFileDriver>();
    fs.AddMount("fonts/", driver);
    // Both mounts share one driver, so the checks below tell them apart by their address in
    // fs.mounts. That is also why both are added before any address is taken.
    fs.AddMount("", driver);

    const auto* fonts = fs.FindMount("fonts/a.ttf");
    ASSERT_EQ(fonts, &fs.mounts[0]);
    EXPECT_TRUE(fs.MountRelativePath(*fonts, "fonts/a.ttf") == "a.ttf");
    // A prefix that does not fit leaves the whole path.
    EXPECT_TRUE(fs.MountRelativePath(*fonts, "sounds/b.ogg") == "sounds/b.ogg");
    // "fonts/" does not fit, so the search moves on to the empty prefix, which fits any path that
    // is not empty.
    EXPECT_EQ(fs.FindMount("sounds/b.ogg"), &fs.mounts[1]);
    EXPECT_TRUE(fs.MountRelativePath(fs.mounts[1], "sounds/b.ogg") == "sounds/b.ogg");
    EXPECT_EQ(fs.FindMount(""), nullptr);
    EXPECT_EQ(fs.FindMount(nullptr), nullptr);
}

}  // namespace
