/* The one translation unit that compiles stb_vorbis into chimewell. Built with
 * hidden visibility, so none of its symbols leave the plug-in. */

/* stb allocates with malloc, realloc and free; here they are the tracking heap
 * of stb_vorbis_heap.h. The C headers stb includes come first, so that the
 * macros below reach stb's code and nothing of the C library. (What stb's
 * whole-file decoders return is such a block too: nothing here uses them.) */
#include <alloca.h>
#include <assert.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "stb_vorbis_heap.h"

#define malloc(size) qx_stb_malloc(size)
#define realloc(pointer, size) qx_stb_realloc(pointer, size)
#define free(pointer) qx_stb_free(pointer)

/* stb's own open is renamed; the stb_vorbis_open_pushdata every caller links
 * is the one at the end of this file, which runs it in a heap scope. */
#define stb_vorbis_open_pushdata stb_vorbis_open_pushdata_untracked

/* stb fills its page checksum table at every open, writing a table that the
 * opens and page searches of streams on other threads read and write at the
 * same time. It is filled once instead: the macro turns the definition
 * `crc32_init(void)` into the fill and the one call `crc32_init()` into the
 * once-only fill below. */
#include <pthread.h>
static void fill_crc_table_once(void);
#define crc32_init(void_or_nothing) QX_STB_CRC32_INIT_##void_or_nothing
#define QX_STB_CRC32_INIT_void fill_crc_table(void)
#define QX_STB_CRC32_INIT_ fill_crc_table_once()

/* Debian's stb_vorbis.h with our mends (plugins/audio/stb_vorbis_mends/). */
#include "stb_vorbis_mended.h"

#undef stb_vorbis_open_pushdata
#undef crc32_init
#undef QX_STB_CRC32_INIT_void
#undef QX_STB_CRC32_INIT_

static pthread_once_t crc_table_filled = PTHREAD_ONCE_INIT;
static void fill_crc_table_once(void) { pthread_once(&crc_table_filled, fill_crc_table); }

#undef malloc
#undef realloc
#undef free

#include "stb_vorbis_convert.h"

/* stb's fast conversion forms the integer by subtracting a constant from the
 * bits of x + 384, which overflows int for x between -768 and -384 (corrupt
 * input can decode to such values). Every |x| >= 1 converts to the clamped
 * extreme, so limiting the values to [-2, 2] first keeps the output exact and
 * the conversion within its defined range (a NaN stays NaN, whose bits
 * convert without overflow). The samples are the decoder's finished output,
 * which it does not read again. Written as selects so that it vectorises. */
static void limit_samples(int channels, float** data, int offset, int samples) {
    int c, i;
    for (c = 0; c < channels; ++c) {
        float* x = data[c] + offset;
        for (i = 0; i < samples; ++i) {
            float v = x[i];
            v = v < -2.0f ? -2.0f : v;
            v = v > 2.0f ? 2.0f : v;
            x[i] = v;
        }
    }
}

/* The header keeps its float-to-16-bit conversion static; this gives the
 * stream the exact same rounding and clamping. */
void qx_stb_convert_short_interleaved(int channels, short* out, float** data, int offset,
                                      int samples) {
    limit_samples(channels, data, offset, samples);
    convert_channels_short_interleaved(channels, out, channels, data, offset, samples);
}

/* Seeking without synthesis. After a jump the decoder learns its position from
 * a page; the packets between that page and the target only need their window
 * decoded for the one packet just before the frame that holds the target. This
 * steps over a packet the way stb_vorbis_decode_frame_pushdata would decode it,
 * keeping the position exactly as vorbis_decode_packet_rest keeps it, but
 * without the floor, residue and inverse transform. It works on stb_vorbis
 * 1.22's own state (this file is where those internals are visible); the seek
 * tests check every landing against a reference decoder. */
/* What flush_packet does, a segment at a time instead of a byte at a time:
 * is_whole_packet_present has made sure the whole packet is in the data. */
static void pass_rest_of_packet(stb_vorbis* f) {
    for (;;) {
        f->stream += f->bytes_in_seg;
        f->packet_bytes += f->bytes_in_seg;
        f->bytes_in_seg = 0;
        if (f->last_seg || !next_segment(f)) return;
    }
}

static int step_over_packet(stb_vorbis* f, const unsigned char* data, int data_len) {
    int left_start, left_end, right_start, right_end, mode, half;
    if (!IS_PUSH_MODE(f) || f->page_crc_tests >= 0 || f->first_decode ||
        f->discard_samples_deferred || !f->current_loc_valid)
        return 0;
    f->stream = (uint8*)data;
    f->stream_end = (uint8*)data + data_len;
    f->error = VORBIS__no_error;
    if (!is_whole_packet_present(f)) return 0;
    if (!vorbis_decode_initial(f, &left_start, &left_end, &right_start, &right_end, &mode))
        return 0;
    half = f->blocksize[f->mode_config[mode].blockflag] >> 1;
    pass_rest_of_packet(f);
    if (f->last_seg_which == f->end_seg_with_known_loc) {
        if (f->current_loc_valid && (f->page_flag & PAGEFLAG_last_page)) {
            uint32 current_end = f->known_loc_for_packet;
            if (current_end < f->current_loc + (right_end - left_start)) {
                int len = current_end < f->current_loc ? 0 : (int)(current_end - f->current_loc);
                len += left_start;
                if (len > right_end) len = right_end;
                f->current_loc += len;
                f->previous_length = 0;
                return (int)(f->stream - data);
            }
        }
        f->current_loc = f->known_loc_for_packet - (half - left_start);
        f->current_loc_valid = TRUE;
    }
    f->current_loc += (right_start - left_start);
    f->previous_length = 0; /* the next frame decoded primes the window */
    return (int)(f->stream - data);
}

int qx_stb_skip_frame_pushdata(stb_vorbis* f, const unsigned char* data, int data_len, int limit) {
    stb_vorbis saved = *f;
    int used = step_over_packet(f, data, data_len);
    if (used <= 0 || !f->current_loc_valid || (int)f->current_loc < 0 ||
        (int)f->current_loc > limit) {
        *f = saved;
        return 0;
    }
    return used;
}

/* stb masks a codeword with (1 << length) - 1 in int, which overflows for a
 * 31-bit codeword (it refuses 32 bits itself). The format allows them, no
 * encoder makes them; a stream with one is refused before any audio is
 * decoded. */
int qx_stb_codewords_fit(stb_vorbis* f) {
    int i, j;
    for (i = 0; i < f->codebook_count; ++i) {
        const Codebook* c = f->codebooks + i;
        const int lengths = c->sparse ? c->sorted_entries : c->entries;
        if (!c->codeword_lengths) continue;
        for (j = 0; j < lengths; ++j)
            if (c->codeword_lengths[j] == 31) return 0;
    }
    return 1;
}

size_t qx_stb_setup_bytes(stb_vorbis* f) { return f->qx_setup_charged; }

size_t qx_stb_setup_budget(void) { return QX_STB_SETUP_BUDGET; }

/* stb's open, with what a refused header leaves allocated freed. */
stb_vorbis* stb_vorbis_open_pushdata(const unsigned char* data, int data_len, int* data_used,
                                     int* error, const stb_vorbis_alloc* alloc) {
    qx_stb_heap_scope scope;
    stb_vorbis* decoder;
    qx_stb_heap_begin(&scope);
    decoder = stb_vorbis_open_pushdata_untracked(data, data_len, data_used, error, alloc);
    if (decoder)
        qx_stb_heap_keep(&scope);
    else
        qx_stb_heap_free_all(&scope);
    return decoder;
}
