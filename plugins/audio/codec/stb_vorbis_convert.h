#pragma once
/* stb_vorbis's public interface without its implementation, plus what
 * stb_vorbis_build.c adds on stb's internals. */
#include <stddef.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>
#undef STB_VORBIS_HEADER_ONLY

#ifdef __cplusplus
extern "C" {
#endif

/* Interleaves `samples` samples of each of `channels` float channels, starting
 * at `offset`, into out as signed 16-bit values: scaled by 32768, rounded to
 * nearest (ties to even) and clamped to -32768..32767. */
void qx_stb_convert_short_interleaved(int channels, short* out, float** data, int offset,
                                      int samples);

/* 0 when a codebook of the open stream has a 31-bit codeword, which stb's
 * decoding cannot mask without overflowing int. */
int qx_stb_codewords_fit(stb_vorbis* f);

/* What the open stream's setup took from its budget (every block of the
 * headers' tables, temporary ones included, plus the heap's bookkeeping),
 * and that budget: an open that would pass it fails as out of memory. */
size_t qx_stb_setup_bytes(stb_vorbis* f);
size_t qx_stb_setup_budget(void);

/* Push mode, after a flush: steps over the next packet without decoding its
 * audio when the decoder's position after it is at most limit; the frame
 * decoded next then gives no output (it primes the window, as after a flush).
 * Returns the bytes used, or 0 when it did not step (the packet would end past
 * limit, is not whole in the data, is no audio packet, or the decoder does not
 * know its position): decode that packet normally then. */
int qx_stb_skip_frame_pushdata(stb_vorbis* f, const unsigned char* data, int data_len, int limit);

#ifdef __cplusplus
}
#endif
