#include "foundation/type_registry.h"

#include <new>

#include "cstl/heap_allocator"

namespace qx {

TypeRegistry* g_type_registry = nullptr;

namespace {

// The entry's position in logical order, or count when the name is absent.
u32 FindEntry(const indexed_vector<TypeRegistry::Entry>& types, const string& name) {
    for (u32 i = 0; i < types.count; ++i) {
        if (types[i].name == name) return i;
    }
    return types.count;
}

}  // namespace

Type::Type(TypeRegistry* owner, const char* type_name) : registry(owner), name(type_name) {}

Type* Type::Create(TypeRegistry* registry, const char* name) {
    void* memory = DefaultHeapAllocator::allocate(sizeof(Type));
    return ::new (memory) Type(registry, name);
}

void Type::Destroy(Type* type) {
    if (!type) return;
    type->~Type();
    DefaultHeapAllocator::free(type);
}

Type* TypeRegistry::FindType(const char* name) {
    const string key(name);
    const u32 at = FindEntry(types, key);
    return at < types.count ? types[at].type : nullptr;
}

Type* TypeRegistry::GetOrCreateType(const char* name) {
    if (Type* found = FindType(name)) return found;

    Type* created = Type::Create(this, name);
    const Entry entry{string(name), created};
    // Unique insert: search again, append only when the name is still absent.
    const u32 at = FindEntry(types, entry.name);
    if (at < types.count) {
        // Someone registered the name meanwhile: keep one record per name.
        Type::Destroy(created);
        return types[at].type;
    }
    types.push_back(entry);
    return created;
}

}  // namespace qx
