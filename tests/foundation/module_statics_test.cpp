// The engine-library statics that a module builds at load and tears down at
// unload: item pools and the named object table.
#include <gtest/gtest.h>

#include <memory>

#include "cstl/dead_slot"
#include "foundation/block_pool.h"
#include "foundation/named_object_table.h"

namespace {

struct Counted : qx::shared_object {
    explicit Counted(int& destroyed) : destroyed_(destroyed) {}
    ~Counted() override { ++destroyed_; }
    int& destroyed_;
};

TEST(ModuleStatics, ItemPoolThreadsOneBlockOfItemsOfItsSize) {
    auto pool = std::make_unique<qx::block_pool<136>>();
    ASSERT_EQ(pool->blocks.count, 1u);
    const qx::u8* block = pool->current;
    EXPECT_EQ(pool->blocks[0], block);
    // Item i starts i * 136 bytes in; the head sits behind the 4,096th item.
    for (qx::u32 i : {0u, 1u, 2000u, 4095u})
        EXPECT_EQ(qx::block_pool<136>::next_free(block, i), i + 1);
    EXPECT_EQ(qx::block_pool<136>::free_head(block), 0u);
    // Teardown frees the block and marks its slot; under the address
    // sanitizer a block left behind shows up as a leak.
    qx::u8** slot = pool->blocks.slots;
    pool->blocks.clear(false);
    EXPECT_EQ(reinterpret_cast<qx::u64>(*slot), qx::dead_slot_marker);
}

TEST(ModuleStatics, NamedObjectTableReleasesItsEntriesWhenDestroyed) {
    int destroyed = 0;
    auto* kept = new Counted(destroyed);
    kept->add_ref();  // held outside the table as well
    {
        qx::named_object_table table;
        EXPECT_EQ(table.entries.capacity, 8u);
        for (int i = 0; i < 9; ++i) {
            // The ninth entry moves the others to a new block: copies add a
            // reference, the old entries release theirs.
            table.entries.push_back({qx::string("kept"), qx::shared_ptr<qx::shared_object>(kept)});
        }
        table.entries.push_back(
            {qx::string("owned"), qx::shared_ptr<qx::shared_object>(new Counted(destroyed))});
        EXPECT_EQ(kept->reference_count.load(), 10u);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);  // the table held the only reference to "owned"
    EXPECT_EQ(kept->reference_count.load(), 1u);
    kept->release();
    EXPECT_EQ(destroyed, 2);
}

}  // namespace
