// The change lists' membership mirror: its pointer set against a reference
// set, and the answers of the mirror while its set has no memory to grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <set>
#include <vector>

#include "core/change_list_membership.h"
#include "core/pointer_set.h"
#include "cstl/support/allocation_failure.h"
#include "foundation/shared_object.h"

namespace {
// While set, the throwing operator new refuses as the heap hook does, so that
// no container of the standard library can stand in for the engine heap.
std::atomic<bool> g_refuse_new{false};

struct refused_new {
    explicit refused_new(bool refuse) { g_refuse_new = refuse; }
    ~refused_new() { g_refuse_new = false; }
};
}  // namespace

void* operator new(std::size_t size) {
    if (!g_refuse_new.load()) {
        if (void* memory = std::malloc(size ? size : 1)) return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using qx::u32;
using qx::core::ChangeListMembership;
using qx::core::PointerSet;

// Inserts and erases over a small key range, so that probe runs grow long,
// wrap around the table's end and are cut by erases in every position.
TEST(PointerSet, AgreesWithAReferenceSetThroughRandomInsertsAndErases) {
    std::vector<char> storage(200);
    PointerSet set;
    std::set<const void*> reference;
    std::mt19937 random(7);
    for (int step = 0; step < 20000; ++step) {
        const void* key = &storage[random() % storage.size()];
        if (random() % 3 == 0) {
            set.erase(key);
            reference.erase(key);
        } else {
            ASSERT_TRUE(set.insert(key));
            reference.insert(key);
        }
        ASSERT_EQ(set.size(), reference.size()) << "step " << step;
        if (step % 97 == 0) {
            for (const char& c : storage) {
                ASSERT_EQ(set.contains(&c), reference.count(&c) != 0) << "step " << step;
            }
        }
    }
    set.clear();
    EXPECT_EQ(set.size(), 0u);
    for (const char& c : storage) EXPECT_FALSE(set.contains(&c));
}

TEST(PointerSet, InsertThatCannotGrowTheTableFailsAndKeepsTheSet) {
    std::vector<char> storage(20);
    PointerSet set;
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(set.insert(&storage[i]));  // the first table, half full
    qx::test::failing_heap no_memory;
    EXPECT_FALSE(set.insert(&storage[8]));
    EXPECT_TRUE(set.insert(&storage[3])) << "already there: no room needed";
    EXPECT_EQ(set.size(), 8u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(set.contains(&storage[i]), i < 8) << i;
}

struct member : qx::shared_object {};

bool walk_finds(const qx::shared_vector<member*>& list, const member* m) {
    return std::find(list.begin(), list.end(), m) != list.end();
}

int g_assertions = 0;
void count_assertion(const char*, int, const char*, const char*, const char*) { ++g_assertions; }

// Reports against the mirror while nothing can be allocated and after memory
// is back. The list is the record: each element at most once, appended at the
// end, gone after an erase, and every answer of the mirror the same as a walk
// of the list. The list keeps between about 130 and 200 of the 200 members, so
// it never needs memory itself once it has grown to 256 entries.
TEST(ChangeListMembership, AnswersAsAListWalkWouldWhileItsSetCannotGrow) {
    std::vector<qx::shared_ptr<member>> members;
    for (int i = 0; i < 200; ++i) members.emplace_back(new member);
    qx::shared_vector<member*> list;
    list.reserve(256);
    ChangeListMembership membership;
    const auto previous_sink = qx::testing::set_assert_sink(&count_assertion);
    g_assertions = 0;

    std::mt19937 random(3);
    for (const bool memory : {true, false, true, false}) {
        {
            qx::test::failing_heap no_memory(memory ? 1000000 : 0);
            const refused_new no_new(!memory);
            for (int step = 0; step < 2000; ++step) {
                member* m = members[random() % members.size()].get();
                const bool listed = walk_finds(list, m);
                if (random() % 4 == 0) {
                    ASSERT_EQ(membership.Erase(list, m), listed) << "step " << step;
                    ASSERT_FALSE(walk_finds(list, m));
                } else {
                    membership.Append(list, m);
                    ASSERT_TRUE(walk_finds(list, m)) << "step " << step;
                    if (!listed) {
                        ASSERT_EQ(list[list.size() - 1], m) << "step " << step;
                    }
                }
                for (u32 i = 0; i < list.size(); ++i) {
                    ASSERT_EQ(std::count(list.begin(), list.end(), list[i]), 1)
                        << "twice, step " << step;
                }
                if (step % 50 == 0) {
                    for (const auto& other : members) {
                        ASSERT_EQ(membership.Contains(list, other.get()),
                                  walk_finds(list, other.get()));
                    }
                }
            }
        }
        ASSERT_EQ(list.capacity(), 256u) << "the list itself never needed memory";
    }
    qx::testing::set_assert_sink(previous_sink);
    EXPECT_EQ(g_assertions, 0);
    for (member* m : list) EXPECT_EQ(m->reference_count.load(), 2u);
}

}  // namespace
