// Whole-file loading through the host's file system, with files that read in
// chunks, end early, fail, or claim sizes the buffer cannot hold.
#include <gtest/gtest.h>

#include <string>

#include "cstl/heap_allocator"
#include "foundation/assert.h"
#include "foundation/filesystem.h"
#include "foundation/log.h"
#include "host/lib/host_filesystem.h"
#include "host/lib/host_memory_driver.h"

namespace {

using qx::array;
using qx::LoadWholeFile;
using qx::host::HostFilesystem;
using qx::host::MemoryFileDriver;
using Behaviour = MemoryFileDriver::Behaviour;

// Built from pointer and count, as the loaded bytes carry no terminator.
std::string Text(const array<char>& data) { return std::string(data.data, data.count); }

class LoadWholeFileTest : public ::testing::Test {
protected:
    // fs_ is declared before driver_, so it is already constructed when this initialiser calls it.
    LoadWholeFileTest() : driver_(fs_.MakeDriver<MemoryFileDriver>()) {
        fs_.AddMount("", driver_);
        previous_log_ = qx::g_log_system;
        // Logged reads messages straight from this log's queue, so no flush is needed to see them.
        qx::g_log_system = &log_;
    }
    // The destructor body runs before the members go, so the global never points at a destroyed
    // log_.
    ~LoadWholeFileTest() override { qx::g_log_system = previous_log_; }

    // The messages logged so far, "level: message" each.
    std::vector<std::string> Logged() const {
        std::vector<std::string> lines;
        for (qx::u32 i = 0; i < log_.queue.size(); ++i) {
            lines.push_back(std::string(log_.queue[i].level.text()) + ": " +
                            log_.queue[i].message.text());
        }
        return lines;
    }

    HostFilesystem fs_;
    MemoryFileDriver& driver_;
    qx::log_system log_;
    qx::log_system* previous_log_ = nullptr;
};

TEST_F(LoadWholeFileTest, LoadsTheWholeFileAndDeletesIt) {
    const struct {
        const char* name;
        Behaviour behaviour;
    } cases[] = {
        {"one read", {}},
        {"reads of 3 bytes", {.read_chunk = 3}},
        {"reads of 1 byte", {.read_chunk = 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver_.AddFile("font.ttf", "0123456789abcdef", c.behaviour);
        array<char> data;
        EXPECT_TRUE(LoadWholeFile(&fs_, "font.ttf", data));
        // The file has 16 bytes, so chunks of 3 take five full reads and one of a single byte. A
        // short read must continue the load, not end it.
        EXPECT_EQ(Text(data), "0123456789abcdef");
        // No opened file object may be left alive, whether the load succeeded or, as in the tests
        // below, failed.
        EXPECT_EQ(driver_.live_files(), 0);
    }
    EXPECT_TRUE(Logged().empty());
}

// The contents are 10 bytes. With a claimed size of 20 and chunks of 4, the reads give 4, 4 and 2
// and then nothing, which must count as failure and not as a shorter file.
TEST_F(LoadWholeFileTest, AFileThatEndsBeforeItsSizeFails) {
    const struct {
        const char* name;
        Behaviour behaviour;
    } cases[] = {
        {"size larger than the contents", {.reported_size = 20}},
        {"chunked reads then the end", {.read_chunk = 4, .reported_size = 20}},
        {"reads fail part-way", {.fail_reads_from = 6}},
        {"reads fail at once", {.fail_reads_from = 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver_.AddFile("short.bin", "0123456789", c.behaviour);
        array<char> data;
        EXPECT_FALSE(LoadWholeFile(&fs_, "short.bin", data));
        EXPECT_EQ(driver_.live_files(), 0);
    }
    // A file that ends early fails without a message; the refused sizes and the failed allocation
    // further down do log a warning.
    EXPECT_TRUE(Logged().empty());
}

TEST_F(LoadWholeFileTest, AReusedBufferHoldsExactlyTheNewFile) {
    driver_.AddFile("big.bin", std::string(1500, 'x'));
    driver_.AddFile("small.bin", std::string(1000, 'y'));
    driver_.AddFile("empty.bin", "");
    array<char> data;
    ASSERT_TRUE(LoadWholeFile(&fs_, "big.bin", data));
    ASSERT_EQ(data.count, 1500u);
    // 500 bytes smaller: a plain resize would keep the block and the count.
    ASSERT_TRUE(LoadWholeFile(&fs_, "small.bin", data));
    // Text uses data.count, so a count left at 1500 would show up as 500 extra bytes.
    EXPECT_EQ(Text(data), std::string(1000, 'y'));
    ASSERT_TRUE(LoadWholeFile(&fs_, "empty.bin", data));
    EXPECT_EQ(data.count, 0u);
    // An empty file is a success with null data, so callers have to go by the return value and not
    // by the pointer.
    EXPECT_EQ(data.data, nullptr);
}

TEST_F(LoadWholeFileTest, AFileThatCannotBeOpenedFailsQuietly) {
    array<char> data;
    EXPECT_FALSE(LoadWholeFile(&fs_, "missing.ttf", data));
    // A null path is treated like a missing file: false, with nothing logged.
    EXPECT_FALSE(LoadWholeFile(&fs_, nullptr, data));
    EXPECT_TRUE(Logged().empty());
}

TEST_F(LoadWholeFileTest, AFileBeyondThe32BitRangeIsRefusedWithAWarning) {
    // Cut to 32 bits these sizes would be 0, 16 and 0xFFFFFFFE. The first two would then look like
    // small files and the load could go on with a buffer of the wrong size.
    for (qx::u64 size : {0x100000000ull, 0x100000010ull, ~0ull - 1}) {
        driver_.AddFile("huge.bin", "tiny", {.reported_size = size});
        array<char> data;
        EXPECT_FALSE(LoadWholeFile(&fs_, "huge.bin", data)) << size;
        EXPECT_EQ(driver_.live_files(), 0);
    }
    ASSERT_EQ(Logged().size(), 3u);
    EXPECT_EQ(Logged()[0], "warn: Failed to allocate memory to load 'huge.bin'");
}

int g_asserts = 0;
// Stands in for the assert sink, so the failed allocation is counted here. It is a plain function
// without access to the fixture, hence the global counter.
void CountAssert(const char*, int, const char*, const char* condition, const char*) {
    EXPECT_STREQ(condition, "p != nullptr");
    ++g_asserts;
}
// Fails only a request of exactly the test file's size, so other allocations still succeed.
bool FailAllocationsOfTheFileSize(std::size_t bytes) { return bytes == 12345; }

TEST_F(LoadWholeFileTest, AFailedAllocationIsReportedAndLogged) {
    driver_.AddFile("fonts/a.ttf", std::string(12345, 'z'));
    array<char> data;
    // Both hooks go in after the file is added and come out right after the load, before any
    // check, so that they affect only LoadWholeFile.
    const auto previous_sink = qx::testing::set_assert_sink(CountAssert);
    const auto previous_hook =
        qx::testing::set_allocation_failure_hook(FailAllocationsOfTheFileSize);
    const bool loaded = LoadWholeFile(&fs_, "fonts/a.ttf", data);
    qx::testing::set_allocation_failure_hook(previous_hook);
    qx::testing::set_assert_sink(previous_sink);

    EXPECT_FALSE(loaded);
    EXPECT_EQ(g_asserts, 1);
    // The buffer must not claim bytes it failed to allocate.
    EXPECT_EQ(data.count, 0u);
    EXPECT_EQ(driver_.live_files(), 0);
    EXPECT_EQ(Logged(),
              std::vector<std::string>{"warn: Failed to allocate memory to load 'fonts/a.ttf'"});
}

}  // namespace
