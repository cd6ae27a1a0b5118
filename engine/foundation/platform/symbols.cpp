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

// Line information of the innermost (possibly inlined) function that made
// the call. Its debug name is kept only as a fallback: the symbol table gives
// the name of the function the code physically lies in, qualified and with
// parameters, also for functions without linkage.
struct line_lookup {
    symbol_lookup* result;
    const char* debug_name;
};

int store_line(void* data, uintptr_t, const char* file, int line, const char* function) {
    auto& lookup = *static_cast<line_lookup*>(data);
    if (file) {
        lookup.result->file = string(file);
        lookup.result->line = static_cast<u32>(line);
    }
    lookup.debug_name = function;
    return 1;  // stop at the innermost frame
}

void store_table_symbol(void* data, uintptr_t, const char* name, uintptr_t, uintptr_t) {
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
    line_lookup lines{&result, nullptr};
    backtrace_pcinfo(g_backtrace_state, call, store_line, ignore_error, &lines);
    backtrace_syminfo(g_backtrace_state, call, store_table_symbol, ignore_error, &result);
    if (result.symbol.length() == 0) store_symbol(result.symbol, lines.debug_name);
}

u32 testing::symbol_initialisations() { return g_symbol_initialisations; }

}  // namespace qx
