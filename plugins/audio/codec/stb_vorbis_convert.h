#pragma once
/* stb_vorbis's public interface without its implementation, plus the
 * conversion that stb_vorbis_build.c exposes. */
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

#ifdef __cplusplus
}
#endif
