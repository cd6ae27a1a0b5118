#include "foundation/utf8.h"

#include <cstring>

namespace qx {

u32 utf8_decode(const char* position, u32* code_point) {
    *code_point = 0;
    if (!position || *position == '\0') return 0;

    const u32 lead = static_cast<unsigned char>(position[0]);
    u32 length = 1;
    u32 value = lead;
    if (lead >= 0xF0 && lead <= 0xF7) {
        length = 4;
        value = lead ^ 0xF0;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead ^ 0xE0;
    } else if (lead >= 0xC0 && lead <= 0xDF) {
        length = 2;
        value = lead ^ 0xC0;
    }

    // Following bytes are not checked: bits 6 and 7 of a byte that is no
    // continuation byte survive the XOR and enter the value. Only the NUL
    // stops the sequence early.
    u32 used = 1;
    for (; used < length; ++used) {
        const u32 byte = static_cast<unsigned char>(position[used]);
        if (byte == 0) break;
        value = (value << 6) | (byte ^ 0x80);
    }
    *code_point = value;
    return used;
}

u32 utf8_length(const char* text) {
    u32 n = 0;
    u32 code_point;
    for (u32 step; (step = utf8_decode(text, &code_point)) != 0; text += step) ++n;
    return n;
}

void utf8_to_codepoints(const char* text, vector<unsigned int>& out) {
    u32 code_point;
    for (u32 step; (step = utf8_decode(text, &code_point)) != 0; text += step) {
        out.push_back(code_point);
    }
}

array<unsigned short> utf8_to_utf16(const string& text) {
    array<unsigned short> result;
    const char* position = text.text();
    if (!position) return result;

    // Counting first lets the work block be allocated once.
    const u32 n = utf8_length(position);
    array<unsigned short> work(n + 1);
    if (work.count == 0) return result;  // the allocation assertion has been raised

    u32 stored = 0;
    u32 code_point;
    for (u32 step; stored < n && (step = utf8_decode(position, &code_point)) != 0;
         position += step) {
        work[stored++] = static_cast<unsigned short>(code_point);
    }
    work[stored] = 0;

    if (!result.resize(n + 1)) return result;
    std::memcpy(result.data, work.data, std::size_t{n + 1} * sizeof(unsigned short));
    return result;
}

}  // namespace qx
