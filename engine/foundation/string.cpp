#include "foundation/string.h"

#include <cstring>

namespace qx {
namespace {

// Room that assign leaves behind a new text, and that an append leaves behind
// the joined text, so that small later changes fit without a new block.
constexpr u32 assign_slack = 8;
constexpr u32 append_slack = 65;

std::size_t byte_length(const char* text) { return text ? std::strlen(text) : 0; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

string::string(const char* text) { assign(text, nullptr); }

string::string(const char* first, const char* last) { assign(first, last); }

string::string(const string& source) { assign(source.text(), nullptr); }

string::~string() = default;  // the array frees the block

void string::replace_buffer(char* block, u32 bytes) {
    buffer.internal_free();
    buffer.data = block;
    buffer.count = block ? bytes : 0;
}

void string::assign(const char* first, const char* last) {
    if (first == text()) return;  // also when last would end the range early
    std::size_t length = 0;
    if (first) {
        if (!last)
            length = std::strlen(first);
        else if (last > first)  // a reversed range is empty, not a huge one
            length = static_cast<std::size_t>(last - first);
    }
    if (length == 0) {
        clear();
        return;
    }
    if (length + 1 > capacity()) {
        // The new block exists before the old one goes: first may point into it.
        const u32 bytes = static_cast<u32>(length) + assign_slack;
        char* block = array<char>::internal_alloc(bytes);
        if (!block) {
            clear();
            return;
        }
        std::memcpy(block, first, length);
        replace_buffer(block, bytes);
    } else {
        std::memmove(buffer.data, first, length);  // first may lie inside this buffer
    }
    buffer.data[length] = '\0';
    cached_hash = 0;
    flags = 0;
}

void string::clear() {
    buffer.internal_free();
    cached_hash = 0;
    flags = 0;
}

string& string::operator=(const string& source) {
    if (source.capacity() == 0) {
        clear();
        return *this;
    }
    const u32 hash_value = source.cached_hash;
    const u32 cache_flags = source.flags;
    assign(source.text(), nullptr);
    // A failed allocation leaves the empty string, which must not claim a length.
    if (capacity() != 0) {
        cached_hash = hash_value;
        flags = cache_flags;
    }
    return *this;
}

string& string::operator+=(const string& other) {
    if (capacity() == 0) {
        if (other.capacity() == 0) {
            clear();
        } else {
            *this = other;
        }
        return *this;
    }
    const u32 other_length = other.length();  // read first: other may be this string
    const u32 own_length = length();

    const u32 total = own_length + other_length;
    if (total + 1 > capacity()) {
        const u32 bytes = total + append_slack;
        char* block = array<char>::internal_alloc(bytes);
        if (!block) {
            clear();  // nothing was freed before; end as the empty string
            return *this;
        }
        std::memcpy(block, text(), own_length);
        std::memcpy(block + own_length, other.text(), other_length);
        block[total] = '\0';
        replace_buffer(block, bytes);
    } else {
        // A self-append copies [0, n) to [n, 2n): the ranges do not overlap.
        if (other_length) std::memcpy(buffer.data + own_length, other.text(), other_length);
        buffer.data[total] = '\0';
    }
    cached_hash = 0;
    flags = 0;
    return *this;
}

string operator+(const string& left, const string& right) {
    string result(left);
    result += right;
    return result;
}

u32 string::hash() const {
    u32 h = 0;
    if (const char* p = text()) {
        for (; *p; ++p) h = h * 37u + static_cast<u32>(static_cast<i32>(static_cast<i8>(*p)));
    }
    return h;
}

u32 string::hash_for_compare() const { return (flags & hash_valid_flag) ? cached_hash : hash(); }

bool string::operator==(const string& other) const {
    if (other.capacity() == 0) return capacity() == 0;
    // A zero hash says nothing: non-empty texts can hash to 0 too.
    if (const u32 other_hash = other.hash_for_compare(); other_hash != 0) {
        if (hash_for_compare() != other_hash) return false;
    }
    if (text() == other.text()) return true;
    if (!text()) return false;
    return std::strcmp(text(), other.text()) == 0;
}

bool string::operator==(const char* other) const {
    if (!other) return capacity() == 0;
    if (text() == other) return true;
    if (!text()) return false;
    return std::strcmp(text(), other) == 0;
}

u32 string::length() const {
    if (flags & length_valid_flag) return flags >> length_shift;
    return static_cast<u32>(byte_length(text()));
}

string string::substr(u32 position, i32 count) const {
    const u32 len = length();
    const u32 start = position < len ? position : len;
    const u32 rest = len - start;
    const u32 n = (count >= 0 && static_cast<u32>(count) <= rest) ? static_cast<u32>(count) : rest;
    if (n == 0) return string();
    return string(text() + start, text() + start + n);
}

bool string::starts_with(const char* prefix, bool ignore_case) const {
    const std::size_t prefix_length = byte_length(prefix);
    if (prefix_length > length()) return false;
    if (!text()) return false;
    if (!prefix) return true;
    if (prefix_length == 0) return false;
    const char* own = text();
    for (std::size_t i = 0; i < prefix_length; ++i) {
        const char a = ignore_case ? ascii_lower(own[i]) : own[i];
        const char b = ignore_case ? ascii_lower(prefix[i]) : prefix[i];
        if (a != b) return false;
    }
    return true;
}

}  // namespace qx
