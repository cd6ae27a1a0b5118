#pragma once
// Layout fixed by the host: fields, their order and sizes, and virtual slots stay as they are.
//
// qx::string: the engine's text type. A heap buffer of bytes ending in a NUL,
// with a small cache of the text's hash and length. There is no small-buffer
// storage: the empty string holds no buffer (capacity 0, null text), and every
// non-empty string owns exactly one heap block.
//
// The host builds its strings from this same definition and embeds them in
// objects that plug-in code reads and writes, so the layout (24 bytes) and the
// cache rules are shared. Only host-made strings ever carry a valid cached
// hash; our own operations never set one.
#include <cstddef>

#include "cstl/array"
#include "foundation/types.h"

namespace qx {

class string {
public:
    // Cache bits in `flags`: bit 0 marks `cached_hash` valid, bit 1 marks the
    // length in bits 2..31 valid.
    static constexpr u32 hash_valid_flag = 1u;
    static constexpr u32 length_valid_flag = 2u;
    static constexpr u32 length_shift = 2u;

    string() = default;
    string(const char* text);  // null or "" gives the empty string
    string(const char* first, const char* last);
    string(const string& source);  // drops the source's cache
    ~string();

    // Replaces the text with [first, last), or with the bytes up to the NUL of
    // first when last is null. Assigning from the string's own text pointer
    // changes nothing.
    void assign(const char* first, const char* last = nullptr);
    void clear();

    // Copies the text and also the source's cached hash and flags.
    string& operator=(const string& source);
    string& operator+=(const string& other);

    // The empty string equals another empty string and a null byte string,
    // but not "".
    bool operator==(const string& other) const;
    bool operator==(const char* other) const;

    u32 length() const;
    // A negative count, or one past the end, takes the rest of the text.
    string substr(u32 position, i32 count) const;
    // Order of checks matters to the mount lookup: a string without text
    // starts with nothing; a null prefix fits any text; "" fits none.
    bool starts_with(const char* prefix, bool ignore_case) const;

    // h = h * 37 + c over the bytes, c as a signed 8-bit value; 0 without text.
    u32 hash() const;

    // Numbered placeholders (foundation/format.cpp): each call fills the first
    // of the lowest-numbered "%N" still in the text and returns this string.
    string& arg(const unsigned int& value);
    string& arg(const int& value);
    string& arg(const string& value);
    string& arg(const char* const& value);  // null inserts nothing
    string& arg(const void* const& value);

    // The NUL-terminated text, or null for the empty string.
    const char* text() const { return buffer.data; }
    u32 capacity() const { return buffer.count; }

    // Shared layout: public so that the host can build strings with a cache.
    array<char> buffer;
    u32 cached_hash = 0;
    u32 flags = 0;

private:
    u32 hash_for_compare() const;
    // Frees the current block and takes over block (of the given size).
    void replace_buffer(char* block, u32 bytes);
};

string operator+(const string& left, const string& right);

static_assert(sizeof(string) == 24, "qx::string layout is shared with the host");
static_assert(offsetof(string, buffer) == 0);
static_assert(offsetof(string, cached_hash) == 16);
static_assert(offsetof(string, flags) == 20);

}  // namespace qx
