#pragma once
// Symbol, source file and line of code addresses.
#include "foundation/string.h"
#include "foundation/types.h"

namespace qx {

// What the lookup found for one return address.
struct symbol_lookup {
    string symbol;  // demangled function name, at most 2,000 characters; empty when unknown
    string file;    // "Missing" without line information
    u32 line = 0;   // 0 without line information
};

// Sets up the symbol machinery for the process. Not safe for concurrent use:
// the caller serialises it with the lookups, and calls it once (it is never
// shut down).
void init_symbols();

// Needs init_symbols first; the same serialisation applies.
void lookup_symbol(u64 return_address, symbol_lookup& result);

namespace testing {
// How often init_symbols has run in this module.
u32 symbol_initialisations();
}  // namespace testing

}  // namespace qx
