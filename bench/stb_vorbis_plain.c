/* stb_vorbis compiled on its own for the baseline: plain push decoding from
 * memory, with stb's own conversion to 16-bit. */
#include <stb/stb_vorbis.h>

void bench_stb_convert_short_interleaved(int channels, short* out, float** data, int samples) {
    convert_channels_short_interleaved(channels, out, channels, data, 0, samples);
}
