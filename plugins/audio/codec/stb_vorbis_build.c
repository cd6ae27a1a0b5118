/* The one translation unit that compiles stb_vorbis into chimewell. Built with
 * hidden visibility, so none of its symbols leave the plug-in. */
#include <stb/stb_vorbis.h>

#include "stb_vorbis_convert.h"

/* The header keeps its float-to-16-bit conversion static; this gives the
 * stream the exact same rounding and clamping. */
void qx_stb_convert_short_interleaved(int channels, short* out, float** data, int offset,
                                      int samples) {
    convert_channels_short_interleaved(channels, out, channels, data, offset, samples);
}
