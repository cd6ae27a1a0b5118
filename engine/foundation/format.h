#pragma once
// Number text and printf-style formatting. The numbered-placeholder filling
// itself is qx::string::arg (foundation/string.h), which inserts these texts.
#include "foundation/string.h"
#include "foundation/types.h"

namespace qx {

// "%u" / "%i" of the value.
string to_string(unsigned int value);
string to_string(int value);
// "#" and the pointer as 16 upper-case, zero-filled hexadecimal digits.
string to_string(const void* value);

// An optional '-' and decimal digits, read in unsigned 32-bit arithmetic
// without an overflow test. No '+' and no white space. When end is given it
// receives the position of the first byte not read.
i32 parse_int(const char* text, const char** end);

// printf-style formatting of at most 4,095 characters (longer output is cut);
// the empty string on an encoding error.
string format_string(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A short text of a count: "999", "1.0K", "12.3M". Computed in single
// precision, as the host's copy of this code does, so both show the same text.
string FormatCount(i32 count);

}  // namespace qx
