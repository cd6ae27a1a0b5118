#pragma once
// Looking into a module's symbol tables from outside. A module's own
// variables, which it does not export, are found through the file's full
// symbol table (our builds keep it) and the module's load address; this lets
// a test read the plug-in's service globals and its Dear ImGui context without
// the plug-in's help.
#include <string>
#include <vector>

namespace physics_test {

// The address of the symbol in the module that handle names (from dlopen);
// null when the module's symbol table has no such symbol.
void* FindModuleSymbol(void* handle, const char* name);

// The value of a pointer variable of the module; null when it is missing.
template <typename T>
T* ReadModulePointer(void* handle, const char* name) {
    void* address = FindModuleSymbol(handle, name);
    return address ? *static_cast<T**>(address) : nullptr;
}

// The names the module file at path exports: the defined, visible symbols of
// its dynamic symbol table.
std::vector<std::string> ExportedSymbols(const char* path);

}  // namespace physics_test
