/*
 * Checks address-to-symbol lookup by taking addresses of functions defined here and comparing the
 * name, file and line that come back with what the source says. The fixture initialises symbol
 * lookup once for the suite, and its helper turns a function's address into the kind of address
 * the lookup expects. The other cases cover an address in no module, a result object used twice
 * and a name beyond the length limit.
 */
#include <gtest/gtest.h>

#include "foundation/platform/symbols.h"

#include <cstdint>
#include <string>

namespace {

#define QX_CAT(a, b) a##b
// The extra level lets the arguments expand before ## joins them; pasting directly would give the
// single token QX_NAME_10QX_NAME_10.
#define QX_XCAT(a, b) QX_CAT(a, b)
#define QX_NAME_10 abcdefghij
#define QX_NAME_20 QX_XCAT(QX_NAME_10, QX_NAME_10)
#define QX_NAME_40 QX_XCAT(QX_NAME_20, QX_NAME_20)
#define QX_NAME_80 QX_XCAT(QX_NAME_40, QX_NAME_40)
#define QX_NAME_160 QX_XCAT(QX_NAME_80, QX_NAME_80)
#define QX_NAME_320 QX_XCAT(QX_NAME_160, QX_NAME_160)

// On one line, so that every address of its code lies on that line.
constexpr unsigned known_function_line = __LINE__ + 1;
__attribute__((noinline)) int known_function(int x) { return x * 3 + 1; }

// Its demangled name repeats the long parameter type sixteen times: well over
// 2,000 characters.
struct QX_NAME_160 {};
using long_type = QX_NAME_160;
// Sixteen parameters of 160 characters make 2,560 even without the namespace prefixes, so the full
// name cannot fit in 2,000.
__attribute__((noinline)) int long_signature(long_type, long_type, long_type, long_type, long_type,
                                             long_type, long_type, long_type, long_type, long_type,
                                             long_type, long_type, long_type, long_type, long_type,
                                             long_type) {
    return 2;
}

std::string text_of(const qx::string& s) { return s.text() ? s.text() : ""; }

class SymbolLookup : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qx::init_symbols(); }

    // Looks the address up as the return address just behind it.
    static qx::symbol_lookup lookup_at(const void* address) {
        qx::symbol_lookup found;
        // A return address lies behind its call, so the bare entry address would stand for code
        // before the function.
        qx::lookup_symbol(reinterpret_cast<std::uintptr_t>(address) + 1, found);
        return found;
    }
};

TEST_F(SymbolLookup, GivesTheDemangledNameFileAndLine) {
    const qx::symbol_lookup found = lookup_at(reinterpret_cast<const void*>(&known_function));
    EXPECT_NE(text_of(found.symbol).find("known_function(int)"), std::string::npos)
        << text_of(found.symbol);
    EXPECT_EQ(text_of(found.symbol).find("_Z"), std::string::npos) << "names must be demangled";
    EXPECT_NE(text_of(found.file).find("platform_symbols_test.cpp"), std::string::npos)
        << text_of(found.file);
    EXPECT_EQ(found.line, known_function_line);
}

TEST_F(SymbolLookup, AnAddressOutsideAnyModuleHasNoLineAndNoSymbol) {
    const qx::symbol_lookup found = lookup_at(reinterpret_cast<const void*>(0x10));
    EXPECT_EQ(text_of(found.file), "Missing");
    EXPECT_EQ(found.line, 0u);
    EXPECT_EQ(found.symbol.length(), 0u);
}

TEST_F(SymbolLookup, ALookupReplacesWhatTheResultHeldBefore) {
    qx::symbol_lookup found;
    // Fills the result with a real name, file and line first, so that anything left over would
    // show after the second lookup.
    qx::lookup_symbol(reinterpret_cast<std::uintptr_t>(&known_function) + 1, found);
    qx::lookup_symbol(0x11, found);
    EXPECT_EQ(text_of(found.file), "Missing");
    EXPECT_EQ(found.line, 0u);
    EXPECT_EQ(found.symbol.length(), 0u);
}

TEST_F(SymbolLookup, LongNamesAreCutAt2000Characters) {
    const qx::symbol_lookup found = lookup_at(reinterpret_cast<const void*>(&long_signature));
    EXPECT_EQ(found.symbol.length(), 2000u);
    // With position 0, rfind can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(
        text_of(found.symbol)
            .rfind("(anonymous namespace)::long_signature((anonymous namespace)::abcdefghij", 0),
        0u)
        << "the start is kept: " << text_of(found.symbol).substr(0, 80);
}

}  // namespace
