// The host's driver for real files: what it serves below its root, what it
// refuses, and how its files read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/lib/host_directory_driver.h"
#include "host/lib/host_filesystem.h"

namespace {

using qx::IFile;
using qx::host::DirectoryFileDriver;

// root/            the driver's root
//   a.txt          "hello world"
//   sub/b.txt      "below"
//   empty.txt      ""
//   link_in        -> sub/b.txt          (stays inside)
//   link_dir       -> sub                (stays inside)
//   link_out       -> ../secret.txt      (leaves)
//   link_abs       -> <abs>/secret.txt   (absolute)
//   link_up_dir    -> ..                 (leaves)
// secret.txt       beside the root
class DirectoryDriver : public ::testing::Test {
protected:
    // A failed ASSERT leaves this method early and the test body is skipped, but TearDown still
    // runs on whatever was built. The driver comes last because its root has to exist when it is
    // constructed.
    void SetUp() override {
        // mkdtemp writes the name it chose over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/qx-directory-driver-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Set as soon as the folder exists, so that TearDown can remove it even when a later step
        // fails.
        base_ = pattern;
        root_ = base_ + "/root";
        ASSERT_EQ(mkdir(root_.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root_ + "/sub").c_str(), 0755), 0);
        Write(root_ + "/a.txt", "hello world");
        Write(root_ + "/sub/b.txt", "below");
        Write(root_ + "/empty.txt", "");
        Write(base_ + "/secret.txt", "secret");
        ASSERT_EQ(symlink("sub/b.txt", (root_ + "/link_in").c_str()), 0);
        ASSERT_EQ(symlink("sub", (root_ + "/link_dir").c_str()), 0);
        ASSERT_EQ(symlink("../secret.txt", (root_ + "/link_out").c_str()), 0);
        ASSERT_EQ(symlink((base_ + "/secret.txt").c_str(), (root_ + "/link_abs").c_str()), 0);
        ASSERT_EQ(symlink("..", (root_ + "/link_up_dir").c_str()), 0);
        driver_ = std::make_unique<DirectoryFileDriver>(root_.c_str());
        ASSERT_TRUE(driver_->IsOpen());
    }
    // The driver goes before the tree it serves. An empty base_ means no folder was made, and the
    // error_code overload keeps a failed removal from throwing. remove_all deletes symbolic links
    // themselves and does not follow them, so link_up_dir leads nowhere.
    void TearDown() override {
        driver_.reset();
        std::error_code ignored;
        if (!base_.empty()) std::filesystem::remove_all(base_, ignored);
    }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // A refusal gets its own text because an empty file legitimately reads as "". Open hands over
    // ownership, which the unique_ptr takes, and one Read has to deliver the whole file.
    std::string ReadAll(const char* path) {
        std::unique_ptr<IFile> file(driver_->Open(path, 0));
        if (!file) return "<refused>";
        std::string text(file->GetSize(), '\0');
        EXPECT_EQ(file->Read(text.data(), text.size()), text.size());
        return text;
    }

    std::string base_, root_;
    std::unique_ptr<DirectoryFileDriver> driver_;
};

TEST_F(DirectoryDriver, ServesFilesBelowTheRootAndRefusesEscapes) {
    // sub/../a.txt would end inside the root and is still refused, so a path with .. is not
    // resolved first and judged afterwards. Links are judged by where they lead: link_in and
    // link_dir stay below the root and work.
    const struct {
        const char* path;
        const char* want;
    } cases[] = {
        {"a.txt", "hello world"},
        {"sub/b.txt", "below"},
        {"./sub/b.txt", "below"},
        {"sub//b.txt", "below"},
        {"empty.txt", ""},
        {"link_in", "below"},
        {"link_dir/b.txt", "below"},
        // Leaving the root, however it is spelt.
        {"../secret.txt", "<refused>"},
        {"sub/../../secret.txt", "<refused>"},
        {"sub/../a.txt", "<refused>"},
        {"..", "<refused>"},
        {"link_out", "<refused>"},
        {"link_abs", "<refused>"},
        {"link_up_dir/secret.txt", "<refused>"},
        {"/etc/hostname", "<refused>"},
        // Nothing to read.
        {"", "<refused>"},
        {"sub", "<refused>"},
        {"missing.txt", "<refused>"},
        {"a.txt/", "<refused>"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadAll(c.path), c.want) << "path '" << c.path << "'";
    // The absolute path of a file that is inside the root is refused too.
    EXPECT_EQ(ReadAll((root_ + "/a.txt").c_str()), "<refused>");
    EXPECT_EQ(driver_->Open(nullptr, 0), nullptr);
}

TEST_F(DirectoryDriver, OpensForReadingOnly) { EXPECT_EQ(driver_->Open("a.txt", 1), nullptr); }

TEST_F(DirectoryDriver, FileReadsSeeksAndReportsItsEnd) {
    std::unique_ptr<IFile> file(driver_->Open("a.txt", 0));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), 11u);
    EXPECT_FALSE(file->IsEOF());

    char buffer[32] = {};
    EXPECT_EQ(file->Read(buffer, 0), 0u);
    EXPECT_EQ(file->Read(buffer, 5), 5u);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(file->GetSize(), 11u);  // whatever the position
    // Asks for 32 bytes with 6 left: a short count is the normal answer near the end, not an
    // error.
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 6u);
    EXPECT_EQ(std::string(buffer, 6), " world");
    EXPECT_TRUE(file->IsEOF());
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 0u);

    // The offset counts from the start of the file: byte 6 of "hello world" is the w. Seeking back
    // also clears the end state reached above.
    EXPECT_TRUE(file->Seek(6, 0));
    EXPECT_FALSE(file->IsEOF());
    EXPECT_EQ(file->Read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "wor");
    EXPECT_FALSE(file->Seek(-1, 0));
    EXPECT_TRUE(file->Rewind());
    EXPECT_EQ(file->Read(buffer, 5), 5u);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // Seeking beyond the 11 bytes succeeds, unlike the negative offset; the position then counts
    // as the end and a read returns nothing.
    EXPECT_TRUE(file->Seek(100, 0));
    EXPECT_TRUE(file->IsEOF());
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 0u);
}

TEST_F(DirectoryDriver, MountedUnderAPrefixItGetsThePathBehindIt) {
    qx::host::HostFilesystem fs;
    // The mount takes "assets/" off before the driver sees the path. The driver is thus asked for
    // "sub/b.txt", and in the last check for "../secret.txt", which it refuses by its own rule.
    fs.AddMount("assets/", fs.MakeDriver<DirectoryFileDriver>(root_.c_str()));
    std::unique_ptr<IFile> file(fs.Open("assets/sub/b.txt", 0));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), 5u);
    EXPECT_EQ(fs.Open("assets/../secret.txt", 0), nullptr);
}

TEST(DirectoryDriverRoot, AMissingRootOpensNothing) {
    // Construction does not fail on a bad root; IsOpen tells, and each Open then returns null.
    DirectoryFileDriver driver("/nonexistent/qx-root");
    EXPECT_FALSE(driver.IsOpen());
    EXPECT_EQ(driver.Open("a.txt", 0), nullptr);
}

}  // namespace
