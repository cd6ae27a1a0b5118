#include "foundation/platform/symbols.h"

#include <backtrace.h>
#include <cxxabi.h>

#include <cstdlib>
#include <cstring>

namespace qx {
namespace {
// Symbol names are capped like the fixed name buffer of other platforms.
constexpr std::size_t max_symbol_length = 2000;

backtrace_state* g_backtrace_state = nullptr;
u32 g_symbol_initialisations = 0;

// Missing debug information is reported through here as well; a lookup that
// finds nothing simply leaves its result empty.
void ignore_error(void*, const char*, int) {}

void store_symbol(string& out, const char* name) {
    if (!name) return;
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const char* text = status == 0 && demangled ? demangled : name;
    out.assign(text, text + strnlen(text, max_symbol_length));
    std::free(demangled);
}

int store_line(void* data, uintptr_t, const char* file, int line, const char* function) {
    auto& result = *static_cast<symbol_lookup*>(data);
    if (file) {
        result.file = string(file);
        result.line = static_cast<u32>(line);
    }
    store_symbol(result.symbol, function);
    return 1;  // the innermost (inlined) frame is the one that made the call
}

void store_elf_symbol(void* data, uintptr_t, const char* name, uintptr_t, uintptr_t) {
    store_symbol(static_cast<symbol_lookup*>(data)->symbol, name);
}
}  // namespace

void init_symbols() {
    g_backtrace_state = backtrace_create_state(nullptr, /*threaded=*/1, ignore_error, nullptr);
    ++g_symbol_initialisations;
}

void lookup_symbol(u64 return_address, symbol_lookup& result) {
    result.symbol.clear();
    result.file = string("Missing");
    result.line = 0;
    if (!g_backtrace_state) return;
    // A return address points after its call, possibly already into the next
    // line or function; the call itself is one byte earlier.
    const uintptr_t call = static_cast<uintptr_t>(return_address) - 1;
    backtrace_pcinfo(g_backtrace_state, call, store_line, ignore_error, &result);
    if (result.symbol.length() == 0)
        backtrace_syminfo(g_backtrace_state, call, store_elf_symbol, ignore_error, &result);
}

u32 testing::symbol_initialisations() { return g_symbol_initialisations; }

}  // namespace qx
