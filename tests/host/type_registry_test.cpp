// Plug-in lookups on the host's type registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/lib/host_type_registry.h"

namespace {

using qx::Type;
using qx::TypeRegistry;
using qx::host::HostTypeRegistry;

TEST(TypeRegistry, OneNameYieldsOneRecord) {
    HostTypeRegistry registry;
    Type* first = registry.GetOrCreateType("qx::core::RigidBody");
    ASSERT_NE(first, nullptr);
    // Asking again returns the same pointer and adds no entry, so callers can compare types by
    // address.
    EXPECT_EQ(registry.GetOrCreateType("qx::core::RigidBody"), first);
    EXPECT_EQ(registry.FindType("qx::core::RigidBody"), first);
    EXPECT_EQ(registry.types.count, 1u);
}

TEST(TypeRegistry, NamesDifferingInCaseAreDifferentTypes) {
    HostTypeRegistry registry;
    Type* lower = registry.GetOrCreateType("qx::core::collision");
    Type* upper = registry.GetOrCreateType("qx::core::Collision");
    EXPECT_NE(lower, upper);
    // A spelling that matches neither entry finds nothing, and the failed lookup adds nothing: the
    // count stays at 2.
    EXPECT_EQ(registry.FindType("QX::CORE::COLLISION"), nullptr);
    EXPECT_EQ(registry.types.count, 2u);
}

TEST(TypeRegistry, EmptyRegistryFindsNothingAndGrowsToTwoOnFirstAdd) {
    HostTypeRegistry registry;
    EXPECT_EQ(registry.FindType("qx::core::Joint"), nullptr);
    // A failed lookup must not allocate, so the capacity is still 0 and the first add takes it to
    // 2.
    EXPECT_EQ(registry.types.capacity, 0u);
    Type* joint = registry.GetOrCreateType("qx::core::Joint");
    EXPECT_EQ(registry.types.capacity, 2u);
    EXPECT_EQ(registry.types.count, 1u);
    EXPECT_EQ(registry.types[0].type, joint);
    EXPECT_TRUE(registry.types[0].name == "qx::core::Joint");
}

TEST(TypeRegistry, GrowingKeepsEveryEntryInOrder) {
    HostTypeRegistry registry;
    // Room for eight makes the ninth add the only one that has to grow the array, from 8 to 16.
    registry.types.reserve(8);
    std::vector<std::string> names;
    std::vector<Type*> records;
    for (int i = 0; i < 9; ++i) {
        names.push_back("qx::core::Kind" + std::to_string(i));
        records.push_back(registry.GetOrCreateType(names.back().c_str()));
        // The eighth entry fills the array exactly, which must not grow it yet.
        if (i == 7) {
            EXPECT_EQ(registry.types.capacity, 8u);
        }
    }
    EXPECT_EQ(registry.types.capacity, 16u);
    ASSERT_EQ(registry.types.count, 9u);
    for (qx::u32 i = 0; i < 9; ++i) {
        EXPECT_TRUE(registry.types[i].name == names[i].c_str()) << i;
        // Growing moves the entries, but they hold pointers, so the addresses handed out earlier
        // must still be the ones stored.
        EXPECT_EQ(registry.types[i].type, records[i]) << i;
        EXPECT_EQ(registry.FindType(names[i].c_str()), records[i]) << i;
    }
}

TEST(TypeRegistry, FindsEntriesTheHostMadeWithACachedHash) {
    HostTypeRegistry registry;
    Type* host_type = Type::Create(&registry, "qx::core::Transform");
    // The entry is put together by hand instead of through GetOrCreateType, so that its name
    // carries a stored hash.
    TypeRegistry::Entry entry{qx::string("qx::core::Transform"), host_type};
    // The hash is stored before the flag that declares it valid is set.
    entry.name.cached_hash = entry.name.hash();
    entry.name.flags |= qx::string::hash_valid_flag;
    registry.types.push_back(entry);

    EXPECT_EQ(registry.FindType("qx::core::Transform"), host_type);
    EXPECT_EQ(registry.GetOrCreateType("qx::core::Transform"), host_type);
    // One letter longer than the stored name: a match on the common prefix alone would wrongly
    // find it.
    EXPECT_EQ(registry.FindType("qx::core::Transforms"), nullptr);
    EXPECT_EQ(registry.types.count, 1u);
}

TEST(TypeRegistry, NewRecordIsBuiltForItsRegistryAndName) {
    HostTypeRegistry registry;
    std::string name = "qx::core::IPhysicSystem";
    Type* type = registry.GetOrCreateType(name.c_str());
    name[0] = 'Q';  // the record keeps its own copy of the text

    EXPECT_EQ(type->registry, &registry);
    EXPECT_TRUE(type->name == "qx::core::IPhysicSystem");
    // The combined value is 0 only if all three words are 0.
    EXPECT_EQ(type->host_word0 | type->host_word1 | type->host_word2, 0u);
    for (qx::u64 word : type->host_words3) EXPECT_EQ(word, 0u);
    for (qx::u64 word : type->host_words4) EXPECT_EQ(word, 0u);
    // The text is null here, not an empty string.
    EXPECT_EQ(type->host_text.text(), nullptr);

    // An empty table already has its eight slots, and its order array starts as the identity, 0 to
    // 7. The null check leaves the lambda early, before order is read.
    auto expect_empty_table_of_eight = [](const auto& table) {
        EXPECT_EQ(table.capacity, 8u);
        EXPECT_EQ(table.count, 0u);
        ASSERT_NE(table.order, nullptr);
        for (qx::u32 i = 0; i < 8; ++i) EXPECT_EQ(table.order[i], i);
    };
    expect_empty_table_of_eight(type->host_tables64[0]);
    expect_empty_table_of_eight(type->host_tables64[1]);
    expect_empty_table_of_eight(type->host_table32);
}

}  // namespace
