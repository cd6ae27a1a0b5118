/*
 * Fills numbered placeholders in strings and turns numbers, pointers and counts into text. The arg
 * overloads for other types convert their value to a string and end in the string overload, which
 * replaces one placeholder per call. A chain of calls therefore fills the numbers from the lowest
 * up: "%2 of %1" with "a", then "b", becomes "b of a". The text functions print into a fixed stack
 * buffer and return a string built from it.
 */
#include "foundation/format.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace qx {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// --- numbered placeholders -------------------------------------------------

string& string::arg(const string& value) {
    const char* source = text();
    if (!source || !*source) return *this;

    // The first placeholder with the lowest number (signed comparison); "%%1"
    // is a plain '%' followed by placeholder 1.
    const char* chosen = nullptr;
    const char* chosen_end = nullptr;
    i32 chosen_number = 0;
    for (const char* p = source; *p;) {
        if (p[0] == '%' && is_digit(p[1])) {
            const char* digits_end = nullptr;
            const i32 number = parse_int(p + 1, &digits_end);
            // The strict comparison keeps the leftmost of equal numbers, so "%1 %1" needs two
            // calls. Numbers wrap in parse_int: "%4294967295" reads as -1 and is filled before
            // "%0".
            if (!chosen || number < chosen_number) {
                chosen = p;
                chosen_end = digits_end;
                chosen_number = number;
            }
            p = digits_end;
        } else {
            ++p;
        }
    }
    if (!chosen) return *this;

    // chosen and chosen_end point into this string's own text, so both pieces must be built before
    // *this is assigned.
    const string head(source, chosen);
    const string tail(chosen_end, nullptr);
    *this = head + value + tail;
    return *this;
}

string& string::arg(const unsigned int& value) { return arg(to_string(value)); }

string& string::arg(const int& value) { return arg(to_string(value)); }

string& string::arg(const char* const& value) { return arg(string(value)); }

string& string::arg(const void* const& value) { return arg(to_string(value)); }

// --- number text -----------------------------------------------------------

string to_string(unsigned int value) {
    char text[32];
    std::snprintf(text, sizeof text, "%u", value);
    text[sizeof text - 1] = '\0';
    return string(text);
}

string to_string(int value) {
    char text[32];
    std::snprintf(text, sizeof text, "%i", value);
    text[sizeof text - 1] = '\0';
    return string(text);
}

string to_string(const void* value) {
    // glibc's "%p" prints "0x..." in lower case and "(nil)" for null; the
    // engine's pointer text is always "#" and 16 upper-case digits.
    char text[19] = {};
    std::snprintf(text, sizeof text, "#%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(value)));
    return string(text);
}

// Unsigned arithmetic makes overflow wrap instead of being undefined, and lets "-2147483648"
// through: 2147483648 negated modulo 2^32 is itself, which converts to the lowest i32. Without
// digits the result is 0. text must not be null.
i32 parse_int(const char* text, const char** end) {
    const char* p = text;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    u32 value = 0;
    for (; is_digit(*p); ++p) value = value * 10u + static_cast<u32>(*p - '0');
    if (end) *end = p;
    return static_cast<i32>(negative ? 0u - value : value);
}

// --- printf-style formatting -----------------------------------------------

string format_string(const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (written < 0) return string();  // encoding error: the buffer may hold anything
    text[sizeof text - 1] = '\0';
    return string(text);
}

string FormatCount(i32 count) {
    // Negative counts also end here, so -5000 is printed in full.
    if (count < 1000) return format_string("%d", count);
    if (count >= 1000000) {
        const float millions = static_cast<float>(count) * 0.000001f;
        return format_string("%.01fM", static_cast<double>(millions));
    }
    // The unit is chosen before rounding: 999999 gives "1000.0K", while 1000000 gives "1.0M".
    const float thousands = static_cast<float>(count) * 0.001f;
    return format_string("%.01fK", static_cast<double>(thousands));
}

}  // namespace qx
