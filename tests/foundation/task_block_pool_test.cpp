/*
 * Checks a pool that cuts one array into equal blocks and chains the free ones through their own
 * first bytes. A request takes the head of that chain, or heap memory when the chain is empty or
 * the request is larger than a block. Release tells the two apart, and pool blocks return to the
 * head. The tests read begin, end and free_head directly to see where a pointer came from. Later
 * tests do the same with the module's shared pool and the task objects allocated from it, and the
 * last one shares a pool between threads.
 */
#include "foundation/task_block_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "cstl/heap_allocator"
#include "foundation/task_kinds.h"

namespace {

using qx::task_block_pool;

// The range is half open, since end lies one past the last block. It tells pool memory from heap
// memory but does not check that p is the start of a block.
bool in_blocks(const task_block_pool& pool, const void* p) {
    auto* byte = static_cast<const qx::u8*>(p);
    return byte >= pool.begin && byte < pool.end;
}

// Reads the link kept in the first bytes of a free block. Valid only while the block is free,
// because a holder overwrites those bytes. The copy avoids reading the block through a pointer of
// another type.
void* next_free(void* block) {
    void* next;
    std::memcpy(&next, block, sizeof next);
    return next;
}

TEST(TaskBlockPool, InitLinksBlocksInAddressOrder) {
    task_block_pool pool(64, 4);
    ASSERT_NE(pool.begin, nullptr);
    EXPECT_EQ(pool.block_size, 64u);
    EXPECT_EQ(pool.end, pool.begin + 4 * 64);
    EXPECT_EQ(pool.free_head, pool.begin);
    void* block = pool.free_head;
    // Four blocks have three links between them; after the loop, block is the last one and must
    // end the chain with null.
    for (int i = 1; i < 4; ++i) {
        block = next_free(block);
        EXPECT_EQ(block, pool.begin + i * 64);
    }
    EXPECT_EQ(next_free(block), nullptr);
}

TEST(TaskBlockPool, HandsOutEveryBlockThenFallsBackToTheHeap) {
    task_block_pool pool(64, 2048);
    std::vector<void*> taken;
    std::set<void*> distinct;
    for (int i = 0; i < 2048; ++i) {
        void* p = pool.allocate(64);
        ASSERT_TRUE(in_blocks(pool, p)) << "block " << i;
        taken.push_back(p);
        distinct.insert(p);
    }
    EXPECT_EQ(distinct.size(), 2048u);
    EXPECT_EQ(pool.free_head, nullptr);

    void* heap = pool.allocate(64);
    ASSERT_NE(heap, nullptr);
    EXPECT_FALSE(in_blocks(pool, heap));
    std::memset(heap, 0xAB, 64);  // really ours: ASan objects otherwise
    pool.release(heap);
    EXPECT_EQ(pool.free_head, nullptr) << "a heap block must not join the free list";

    // Returns the blocks before the pool goes out of scope.
    for (void* p : taken) pool.release(p);
}

// The free list is last in, first out, and requests of 1, 16 or 64 bytes each take one whole
// block. Releasing b and then a therefore hands out a first, then b.
TEST(TaskBlockPool, ReleasedBlockIsTheNextHandedOut) {
    task_block_pool pool(64, 8);
    void* a = pool.allocate(16);
    void* b = pool.allocate(64);
    pool.release(a);
    EXPECT_EQ(pool.allocate(64), a);
    pool.release(b);
    pool.release(a);
    EXPECT_EQ(pool.allocate(1), a);
    EXPECT_EQ(pool.allocate(1), b);
    pool.release(a);
    pool.release(b);
}

TEST(TaskBlockPool, RequestLargerThanABlockGoesToTheHeap) {
    task_block_pool pool(64, 8);
    void* head = pool.free_head;
    void* big = pool.allocate(65);
    EXPECT_FALSE(in_blocks(pool, big));
    // An oversized request must leave the chain alone although free blocks are there.
    EXPECT_EQ(pool.free_head, head);
    std::memset(big, 0, 65);
    pool.release(big);
    EXPECT_EQ(pool.free_head, head);
}

bool fail_every_allocation(std::size_t) { return true; }

TEST(TaskBlockPool, FailedInitLeavesAnEmptyPoolThatUsesTheHeap) {
    task_block_pool pool(64, 8);
    auto previous = qx::testing::set_allocation_failure_hook(fail_every_allocation);
    // The pool already has blocks, so this also shows that a failed init drops the old array and
    // does not keep it.
    const bool built = pool.init(64, 16);
    // Put back before the checks, since the fallback allocation below needs a working heap.
    qx::testing::set_allocation_failure_hook(previous);

    EXPECT_FALSE(built);
    EXPECT_EQ(pool.begin, nullptr);
    EXPECT_EQ(pool.end, nullptr);
    EXPECT_EQ(pool.free_head, nullptr);
    EXPECT_EQ(pool.block_size, 0u);
    void* p = pool.allocate(32);
    ASSERT_NE(p, nullptr);
    pool.release(p);
}

TEST(TaskBlockPool, ReinitReplacesTheBlockArray) {
    task_block_pool pool(64, 2);
    ASSERT_TRUE(pool.init(128, 3));
    EXPECT_EQ(pool.block_size, 128u);
    EXPECT_EQ(pool.end - pool.begin, 3 * 128);
    void* p = pool.allocate(128);
    EXPECT_EQ(p, pool.begin);
    pool.release(p);
}

TEST(TaskBlockPool, EmptyPoolServesEverythingFromTheHeap) {
    task_block_pool pool;
    void* p = pool.allocate(8);
    ASSERT_NE(p, nullptr);
    pool.release(p);
}

// The module's own pool and the tasks that come out of it.
struct target {
    void tick() { ++ticks; }
    void add(float seconds) { total += seconds; }
    int ticks = 0;
    float total = 0;
};

// Fills a block by itself, so a task that stores one beside its other members must exceed 64
// bytes.
struct large_argument {
    char bytes[64];
};

struct large_target {
    void take(const large_argument&) {}
};

TEST(TaskBlockPool, ModulePoolHasTwoThousandFortyEightBlocksOfSixtyFourBytes) {
    EXPECT_EQ(qx::g_task_block_pool.block_size, 64u);
    EXPECT_EQ(qx::g_task_block_pool.end - qx::g_task_block_pool.begin, 2048 * 64);
}

TEST(TaskBlockPool, MemberCallTasksLiveInModuleBlocksAndGiveThemBack) {
    target object;
    // These tasks are never bound to a scheduler, so the test owns them and deletes them itself.
    auto* tick = new qx::task_member_call0<void, target, &target::tick>("tick", &object);
    auto* add =
        new qx::task_member_call1<void, target, float, float, &target::add>("add", &object, 0.5f);
    EXPECT_TRUE(in_blocks(qx::g_task_block_pool, tick));
    EXPECT_TRUE(in_blocks(qx::g_task_block_pool, add));
    tick->run();
    add->run();
    EXPECT_EQ(object.ticks, 1);
    EXPECT_EQ(object.total, 0.5f);

    // The address is saved before the delete, because the freed block should become the new head
    // of the chain.
    void* freed = add;
    delete add;
    EXPECT_EQ(qx::g_task_block_pool.free_head, freed);
    delete tick;
}

TEST(TaskBlockPool, TaskLargerThanABlockComesFromTheHeap) {
    using big_task = qx::task_member_call1<void, large_target, const large_argument&,
                                           large_argument, &large_target::take>;
    // Guards the premise: if the task shrank to fit a block, the test would no longer reach the
    // heap path.
    static_assert(sizeof(big_task) > 64);
    large_target object;
    void* head = qx::g_task_block_pool.free_head;
    auto* t = new big_task("big", &object, large_argument{});
    EXPECT_FALSE(in_blocks(qx::g_task_block_pool, t));
    delete t;
    EXPECT_EQ(qx::g_task_block_pool.free_head, head);
}

// Eight threads holding up to 40 blocks each can want 320 at once from a pool of 256, so the heap
// fallback can run under contention too.
TEST(TaskBlockPoolConcurrency, ThreadsShareThePoolWithoutHandingABlockOutTwice) {
    task_block_pool pool(64, 256);
    constexpr int threads = 8;
    constexpr int rounds = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&pool, t] {
            std::vector<unsigned char*> held;
            for (int i = 0; i < rounds; ++i) {
                auto* p = static_cast<unsigned char*>(pool.allocate(64));
                // Stamp the whole block: a block handed out twice is overwritten
                // by its other holder before we check it.
                std::memset(p, t, 64);
                held.push_back(p);
                // The second condition empties what is left after the last round. With 2000 rounds
                // and batches of 40 the two coincide, but other numbers would otherwise leave
                // blocks unreturned.
                if (held.size() == 40 || i == rounds - 1) {
                    for (unsigned char* q : held) {
                        EXPECT_TRUE(
                            std::all_of(q, q + 64, [t](unsigned char c) { return c == t; }));
                        pool.release(q);
                    }
                    held.clear();
                }
            }
        });
    }
    for (auto& w : workers) w.join();

    // Read after the joins, so no other thread touches the chain. Fewer than 256 means a lost
    // block; more means a heap block joined the list.
    int free_blocks = 0;
    for (void* b = pool.free_head; b; b = next_free(b)) ++free_blocks;
    EXPECT_EQ(free_blocks, 256);
}

}  // namespace
