#pragma once
// UTF-8 decoding for the few places that need code points (glyph layout, the
// assertion report's UTF-16 text). The decoder trusts its input: it classifies
// a sequence by its lead byte alone and never validates continuation bytes,
// overlong forms or surrogates, so every byte sequence decodes to some value.
// Texts end at their NUL, and no operation reads past it: a sequence cut short
// by the NUL yields one code point built from the bytes before the NUL.
#include "cstl/array"
#include "cstl/vector"
#include "foundation/string.h"
#include "foundation/types.h"

namespace qx {

// Decodes the code point at position into *code_point and returns the bytes it
// took: 1 to 4, fewer when the NUL cuts the sequence short. At a NUL (or a null
// position) there is nothing to decode: *code_point = 0 and the result is 0.
u32 utf8_decode(const char* position, u32* code_point);

// The number of code points before the NUL; 0 for a null text.
u32 utf8_length(const char* text);

// Appends the text's code points to out, in order; out is not emptied first.
// A null or empty text appends nothing.
void utf8_to_codepoints(const char* text, vector<unsigned int>& out);

// The code points as 16-bit units followed by a 0 unit (count = code points
// + 1). Code points above U+FFFF keep only their low 16 bits. A string without
// text, or a failed allocation (after its assertion), gives an empty array.
array<unsigned short> utf8_to_utf16(const string& text);

}  // namespace qx
