#pragma once
// A look at the comment header before stb_vorbis opens a stream.
//
// stb_vorbis 1.22 allocates what the comment header's length fields ask for
// before it reads the bytes: a crafted header makes it commit gigabytes, and a
// comment count larger than the comments present makes its clean-up free
// pointers it never set. This check walks the same pages and segments as stb's
// opening code and accepts the header only when every length fits inside the
// packet, which a valid file always satisfies.
#include "foundation/types.h"

namespace qx {

// True when the comment packet (the second packet, starting on the page after
// the identification page) lies complete within data[0, size) and its vendor
// text, comment count and comments fit inside it.
bool VorbisCommentHeaderFits(const unsigned char* data, u64 size);

}  // namespace qx
