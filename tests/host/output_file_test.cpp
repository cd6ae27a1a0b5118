// An output file reaches its path whole or not at all: what was there stays
// until the commit, and a file given up on leaves nothing behind.
#include "host/lib/output_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using qx::host::OutputFile;

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder_ = ::testing::TempDir() + "output_file_" + std::to_string(getpid());
        ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
    }
    void TearDown() override {
        // rmdir removes only an empty folder, so the entries go first. unlink removes a symbolic
        // link itself, not the file it points to.
        for (const std::string& name : Names()) unlink((folder_ + "/" + name).c_str());
        rmdir(folder_.c_str());
    }

    std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        if (DIR* dir = opendir(folder_.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            closedir(dir);
        }
        // readdir promises no order, and the tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static void Put(const std::string& path, const std::string& bytes) {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file when Put returns.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::string folder_;
};

TEST_F(OutputFileTest, TheOldFileStaysUntilTheCommitReplacesItWhole) {
    const std::string target = PathOf("out.bin");
    Put(target, "old");
    OutputFile file;
    ASSERT_TRUE(file.Create(target)) << file.Error();
    ASSERT_TRUE(file.Write("new bytes", 9));
    // Going back and writing one byte must overwrite it without cutting off the rest: "new bytes"
    // becomes "New bytes".
    ASSERT_TRUE(file.Seek(0));
    ASSERT_TRUE(file.Write("N", 1));
    EXPECT_EQ(Read(target), "old");
    // The two names are the untouched target and the file that collects the new bytes; after the
    // commit only the target may remain.
    EXPECT_EQ(Names().size(), 2u) << "the bytes go to a file beside the target";
    ASSERT_TRUE(file.Commit()) << file.Error();
    EXPECT_EQ(Read(target), "New bytes");
    EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"});
}

TEST_F(OutputFileTest, AFileGivenUpOnLeavesTheTargetAsItWas) {
    const std::string existing = PathOf("existing.bin");
    Put(existing, "old");
    {
        // Goes out of scope without Commit, so the destructor has to drop the written bytes.
        OutputFile destroyed;
        ASSERT_TRUE(destroyed.Create(existing));
        ASSERT_TRUE(destroyed.Write("new", 3));
    }
    OutputFile abandoned;
    ASSERT_TRUE(abandoned.Create(PathOf("never.bin")));
    ASSERT_TRUE(abandoned.Write("new", 3));
    // Abandon takes the failed action and an errno value, builds the message from them and returns
    // false, so a caller can return its result directly.
    EXPECT_FALSE(abandoned.Abandon("encode", ENOMEM));
    EXPECT_EQ(abandoned.Error(),
              "cannot encode '" + PathOf("never.bin") + "': " + std::strerror(ENOMEM));
    // Once abandoned, the file stays failed: a later write or commit must not bring it back.
    EXPECT_FALSE(abandoned.Write("more", 4));
    EXPECT_FALSE(abandoned.Commit());
    EXPECT_EQ(Read(existing), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"existing.bin"});
}

TEST_F(OutputFileTest, ALinkedFileIsReplacedAndTheLinkKept) {
    const std::string real = PathOf("real.bin");
    const std::string link = PathOf("link.bin");
    Put(real, "old");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    OutputFile file;
    // Created through the link. Replacing the path itself would turn the link into a plain file
    // and leave real.bin with the old bytes.
    ASSERT_TRUE(file.Create(link));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Commit()) << file.Error();
    struct stat status;
    // lstat describes the link itself; stat would follow it and report a regular file.
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(Read(real), "new");
}

}  // namespace
