#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// The host's registry of types by full class name ("qx::core::RigidBody").
// A type is identified by the address of its record: one name always yields
// the same Type*, and plug-in code finds a node's component of a kind by
// comparing these pointers.
//
// Plug-in code works directly on the host's registry object, so the layouts
// below are shared with the host. No lock is taken: lookups that find their
// type only read, but adding a type may move the entry table, so the host
// makes the first object of each kind while no other plug-in code uses the
// registry.
#include "cstl/indexed_vector"
#include "foundation/string.h"
#include "foundation/types.h"

namespace qx {

class TypeRegistry;

// One record per registered name, built by plug-in code with the module's
// heap and then owned by the host's registry. Plug-in code only stores and
// compares the pointer; the fields other than registry and name are the
// host's and are only initialised here.
class Type {
public:
    struct NamedValue64 {
        string name;
        u64 value = 0;
    };
    struct NamedValue32 {
        string name;
        u32 value = 0;
    };

    Type(TypeRegistry* registry, const char* name);

    // Records live in the heap shared with the host (never a class-specific
    // operator new): Create builds one there, Destroy takes one down.
    static Type* Create(TypeRegistry* registry, const char* name);
    static void Destroy(Type* type);

    // Shared layout, in this order.
    TypeRegistry* registry;
    u64 host_word0 = 0;
    string name;
    u64 host_word1 = 0;
    u32 host_word2 = 0;
    u64 host_words3[3] = {};
    indexed_vector<NamedValue64> host_tables64[2] = {indexed_vector<NamedValue64>(8),
                                                     indexed_vector<NamedValue64>(8)};
    indexed_vector<NamedValue32> host_table32{8};
    u64 host_words4[4] = {};
    string host_text;
};

class TypeRegistry {
public:
    struct Entry {
        string name;
        Type* type = nullptr;  // owned by the registry
    };

    // The record registered under exactly this name (case-sensitive), or null.
    Type* FindType(const char* name);
    // The record registered under this name; when there is none, a new record
    // is made and added. Never null.
    Type* GetOrCreateType(const char* name);

    // Shared layout: the host's entry table, which plug-in code extends.
    indexed_vector<Entry> types;
};

// The "TypeRegistry" service of this module, set when the module is loaded
// into the host.
extern TypeRegistry* g_type_registry;

static_assert(sizeof(Type::NamedValue64) == 32 && sizeof(Type::NamedValue32) == 32);
static_assert(offsetof(Type, registry) == 0);
static_assert(offsetof(Type, name) == 16);
static_assert(offsetof(Type, host_word1) == 40 && offsetof(Type, host_word2) == 48);
static_assert(offsetof(Type, host_words3) == 56);
static_assert(offsetof(Type, host_tables64) == 80 && offsetof(Type, host_table32) == 144);
static_assert(offsetof(Type, host_words4) == 176 && offsetof(Type, host_text) == 208);
static_assert(sizeof(Type) == 232);
static_assert(sizeof(TypeRegistry::Entry) == 32 && offsetof(TypeRegistry::Entry, type) == 24);
static_assert(offsetof(TypeRegistry, types) == 0);

}  // namespace qx
