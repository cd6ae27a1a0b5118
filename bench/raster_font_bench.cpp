// Raster fonts, two figures:
// - preparing the glyphs of every printable Latin-1 character at 16 px into
//   pages (a new font engine and raster font per round, so that every glyph
//   is rendered again), against AGG's glyph cache manager rendering the same
//   glyphs alone from the same font bytes; the target is at most 1.5 times
//   the cache manager's time;
// - laying out and batching a text whose glyphs are all prepared, in glyphs
//   per second.
// Both take the median of alternating timed rounds. The font file comes from
// memory, so file reading stays out of the figures.
// AGG's font cache pool drops its oldest font with an overlapping memcpy once
// it holds 32 of them; GCC sees that path when the pool is used inline here.
// One font is used, so the path is never taken.
#pragma GCC diagnostic ignored "-Wrestrict"
#include <agg_font_cache_manager.h>
#include <agg_font_freetype.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_figures.h"
#include "foundation/filesystem.h"
#include "foundation/log.h"
#include "host/lib/host_filesystem.h"
#include "host/lib/host_memory_driver.h"
#include "host/lib/host_raster_font.h"
#include "host/lib/host_render_system.h"
#include "render/raster_font.h"

namespace {

using qx::bench::Median;

using Clock = std::chrono::steady_clock;
using qx::bench::SecondsSince;

constexpr int rounds = 15;
constexpr double pixels = 16.0;
constexpr const char* font_path = "DejaVuSans.ttf";
constexpr int layout_repeats = 20;  // texts per layout round

std::string ReadInstalledFont() {
    std::ifstream in(std::string(QX_INSTALLED_FONT_DIR) + "/" + font_path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// U+0020 to U+007E and U+00A0 to U+00FF, as code points and as UTF-8.
std::vector<unsigned> Latin1CodePoints() {
    std::vector<unsigned> code_points;
    for (unsigned c = 0x20; c <= 0x7E; ++c) code_points.push_back(c);
    for (unsigned c = 0xA0; c <= 0xFF; ++c) code_points.push_back(c);
    return code_points;
}

std::string Utf8(const std::vector<unsigned>& code_points) {
    std::string text;
    for (unsigned c : code_points) {
        if (c < 0x80) {
            text += char(c);
        } else {
            text += char(0xC0 | (c >> 6));
            text += char(0x80 | (c & 0x3F));
        }
    }
    return text;
}

qx::host::RasterFontSettings FontSettings() {
    qx::host::RasterFontSettings settings;
    settings.path = font_path;
    settings.size = float(pixels);
    settings.hinting = true;
    settings.padding = 1;
    settings.page_size = 256;
    return settings;
}

// Every glyph into pages, from a fresh engine and font.
double PrepareRound(const std::string& text, size_t* pages) {
    qx::host::HostRenderSystem host;
    auto font = qx::host::MakeRasterFont(FontSettings());
    const Clock::time_point start = Clock::now();
    font->EnsureGlyphs(&host.system, text.c_str());
    const double seconds = SecondsSince(start);
    *pages = font->pages.size();
    return seconds;
}

// The same glyphs rendered by AGG's cache manager alone, from a fresh engine.
double CacheManagerRound(const std::string& bytes, const std::vector<unsigned>& code_points,
                         size_t* glyphs) {
    agg::font_engine_freetype_int32 engine;
    agg::font_cache_manager<agg::font_engine_freetype_int32> cache(engine);
    const Clock::time_point start = Clock::now();
    engine.load_font(font_path, 0, agg::glyph_ren_agg_gray8, bytes.data(), long(bytes.size()));
    engine.hinting(true);
    engine.flip_y(true);
    engine.width(pixels);
    engine.height(pixels);
    size_t rendered = 0;
    for (unsigned c : code_points) rendered += cache.glyph(c) != nullptr;
    const double seconds = SecondsSince(start);
    *glyphs = rendered;
    return seconds;
}

}  // namespace

int main() {
    const std::string bytes = ReadInstalledFont();
    if (bytes.empty()) {
        std::fprintf(stderr, "cannot read %s/%s\n", QX_INSTALLED_FONT_DIR, font_path);
        return 1;
    }
    qx::host::HostFilesystem filesystem;
    auto& driver = filesystem.MakeDriver<qx::host::MemoryFileDriver>();
    driver.AddFile(font_path, bytes);
    filesystem.AddMount("", driver);
    qx::g_filesystem = &filesystem;
    qx::log_system log;  // the preparation's debug lines queue here
    qx::g_log_system = &log;

    const std::vector<unsigned> code_points = Latin1CodePoints();
    const std::string text = Utf8(code_points);

    size_t pages = 0;
    size_t glyphs = 0;
    PrepareRound(text, &pages);  // warm-up
    CacheManagerRound(bytes, code_points, &glyphs);
    std::vector<double> prepare_times;
    std::vector<double> cache_times;
    for (int round = 0; round < rounds; ++round) {
        prepare_times.push_back(PrepareRound(text, &pages));
        cache_times.push_back(CacheManagerRound(bytes, code_points, &glyphs));
        log.queue.clear(false);
    }
    const double prepare = Median(prepare_times);
    const double cache = Median(cache_times);
    std::printf(
        "raster font glyph preparation, %zu Latin-1 glyphs at %.0f px"
        " (median of %d rounds)\n",
        code_points.size(), pixels, rounds);
    std::printf("  EnsureGlyphs into %zu page(s):    %8.3f ms\n", pages, prepare * 1e3);
    std::printf("  AGG cache manager alone (%zu):   %8.3f ms\n", glyphs, cache * 1e3);
    std::printf("  ratio EnsureGlyphs / cache manager (time): %.3f (target <= 1.50)\n",
                prepare / cache);

    // Layout and batching of prepared glyphs.
    qx::host::HostRenderSystem host;
    auto font = qx::host::MakeRasterFont(FontSettings());
    std::string line;
    for (unsigned c = 0x21; c <= 0x7E; ++c) line += char(c);
    line = line + " " + line + "\n" + line;
    font->EnsureGlyphs(&host.system, line.c_str());
    const qx::Color white(1, 1, 1, 1);
    size_t laid_out = 0;
    for (unsigned char c : line) laid_out += c != '\n';
    std::vector<double> layout_times;
    for (int round = 0; round < rounds + 1; ++round) {
        const Clock::time_point start = Clock::now();
        for (int repeat = 0; repeat < layout_repeats; ++repeat) {
            qx::Vector3 pen(0, 0, 0);
            font->DrawText(&host.system, line.c_str(), &pen, &white, 1.0f, true, false);
        }
        const double seconds = SecondsSince(start);
        host.system.quad_batcher.Clear();
        if (round > 0) layout_times.push_back(seconds);  // the first round warms up
    }
    const double layout = Median(layout_times);
    std::printf(
        "raster font text layout and batching, %zu glyphs x %d texts"
        " (median of %d rounds)\n",
        laid_out, layout_repeats, rounds);
    std::printf("  DrawText: %10.0f glyphs/s\n", double(laid_out) * layout_repeats / layout);

    qx::g_log_system = nullptr;
    qx::g_filesystem = nullptr;
    return 0;
}
