// Bullet's allocations once a physics system has installed the engine heap's
// hooks: aligned blocks from the engine heap, and a heap without memory
// answered with null (which NewBulletObject turns into "no object") instead of
// a crash inside Bullet.
#include <gtest/gtest.h>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <LinearMath/btAlignedAllocator.h>

#include <cstdint>

#include "cstl/support/allocation_failure.h"
#include "plugins/physics/bullet_allocator.h"
#include "plugins/physics/bullet_new.h"

namespace {

using qx::bullet::BulletBlocksInUse;

class BulletAllocation : public ::testing::Test {
protected:
    void SetUp() override { qx::bullet::InstallBulletAllocator(); }
};

TEST_F(BulletAllocation, AlignedBlocksComeFromTheEngineHeapAlignedAsAsked) {
    const qx::i64 before = BulletBlocksInUse();
    for (const int alignment : {4, 16, 64}) {
        void* blocks[5];
        for (int i = 0; i < 5; ++i) {
            blocks[i] = btAlignedAlloc(static_cast<std::size_t>(1 + 37 * i), alignment);
            ASSERT_NE(blocks[i], nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i]) %
                          static_cast<std::uintptr_t>(alignment),
                      0u)
                << "alignment " << alignment;
        }
        EXPECT_EQ(BulletBlocksInUse(), before + 5);
        for (void* block : blocks) btAlignedFree(block);
        EXPECT_EQ(BulletBlocksInUse(), before);
    }
    btAlignedFree(nullptr);
    EXPECT_EQ(BulletBlocksInUse(), before);
}

TEST_F(BulletAllocation, WithoutMemoryBulletGetsNullAndNoObjectIsMade) {
    const qx::i64 before = BulletBlocksInUse();
    qx::test::failing_heap no_memory;
    EXPECT_EQ(btAlignedAlloc(100, 16), nullptr);
    EXPECT_EQ(qx::bullet::NewBulletObject<btBoxShape>(btVector3(1, 1, 1)), nullptr);
    EXPECT_EQ(BulletBlocksInUse(), before);
    EXPECT_GT(no_memory.attempts(), 0);
}

}  // namespace
