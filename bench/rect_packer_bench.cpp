// Packing the glyph boxes of a real character set into 256 x 256 pages, as a
// raster font does: every printable Latin-1 character of DejaVu Sans at 12, 16
// and 32 pixels (boxes from FreeType, one texel of padding around each),
// tallest first, each box into the first page that takes it or else a new one.
// Prints, per size, the pages used and the share of their texels the boxes
// cover, through RectPacker and through stb_rect_pack (the reference for the
// share covered); the same for each set repeated until it needs about eight
// pages, where the density of full pages shows; and the time per rectangle of
// both packers on the single sets, with their ratio.
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_figures.h"
#include "render/rect_packer.h"

namespace {

using qx::bench::Median;

using Clock = std::chrono::steady_clock;

constexpr int page_side = 256;
constexpr int padding = 1;
constexpr int pixel_sizes[] = {12, 16, 32};
constexpr int rounds = 9;  // alternating timed rounds of each packer; the median counts
constexpr int packs_per_round = 200;

struct Box {
    int width, height;  // with the padding
};

// The boxes of one pixel size, tallest first in the raster font's order
// (a stable ascending sort by height, read backwards).
std::vector<Box> GlyphBoxes(FT_Face face, int pixels) {
    FT_Set_Pixel_Sizes(face, 0, pixels);
    std::vector<Box> boxes;
    auto add = [&](unsigned code_point) {
        if (FT_Load_Char(face, code_point, FT_LOAD_RENDER) != 0) return;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        boxes.push_back({int(bitmap.width) + 2 * padding, int(bitmap.rows) + 2 * padding});
    };
    for (unsigned c = 0x20; c <= 0x7E; ++c) add(c);
    for (unsigned c = 0xA0; c <= 0xFF; ++c) add(c);
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const Box& a, const Box& b) { return a.height < b.height; });
    std::reverse(boxes.begin(), boxes.end());
    return boxes;
}

struct Packing {
    int pages = 0;
    int unplaced = 0;
    std::vector<double> texels;  // inside boxes, per page

    // The share of the texels of all pages but the last that boxes cover: how
    // densely a page is filled before the packer gives up on it.
    double FullPagesCovered() const {
        if (pages < 2) return 0;
        double sum = 0;
        for (int i = 0; i + 1 < pages; ++i) sum += texels[i];
        return sum / (double(pages - 1) * page_side * page_side);
    }
};

double Texels(const std::vector<Box>& boxes) {
    double texels = 0;
    for (const Box& b : boxes) texels += double(b.width) * b.height;
    return texels;
}

double Coverage(const std::vector<Box>& boxes, int pages) {
    return pages == 0 ? 0 : Texels(boxes) / (double(pages) * page_side * page_side);
}

// The set repeated until its boxes hold about eight pages' texels, tallest first.
std::vector<Box> Repeated(const std::vector<Box>& boxes) {
    const int copies = int(8.0 * page_side * page_side / Texels(boxes)) + 1;
    std::vector<Box> all;
    for (int i = 0; i < copies; ++i) all.insert(all.end(), boxes.begin(), boxes.end());
    std::stable_sort(all.begin(), all.end(),
                     [](const Box& a, const Box& b) { return a.height > b.height; });
    return all;
}

Packing ThroughRectPacker(const std::vector<Box>& boxes) {
    std::vector<qx::RectPacker<int>> pages;
    pages.reserve(8);
    Packing result;
    for (const Box& box : boxes) {
        const qx::RectPacker<int>::Size size{box.width - 1, box.height - 1};
        qx::RectPacker<int>::Rect out;
        bool placed = false;
        size_t page = 0;
        for (; page < pages.size(); ++page) {
            if ((placed = pages[page].Insert(size, &out))) break;
        }
        if (!placed) {
            pages.emplace_back();
            pages.back().Reset(page_side, page_side);
            result.texels.push_back(0);
            placed = pages.back().Insert(size, &out);
        }
        if (placed) {
            result.texels[page] += double(box.width) * box.height;
        } else {
            ++result.unplaced;
        }
    }
    result.pages = int(pages.size());
    return result;
}

// stb_rect_pack takes a whole set at once and sorts it itself: every page takes
// what it can of the boxes left over by the pages before it.
Packing ThroughStb(const std::vector<Box>& boxes) {
    std::vector<stbrp_rect> left(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        left[i] = stbrp_rect{};
        left[i].id = int(i);
        left[i].w = boxes[i].width;
        left[i].h = boxes[i].height;
    }
    std::vector<stbrp_node> nodes(page_side);
    Packing result;
    while (!left.empty()) {
        stbrp_context context;
        stbrp_init_target(&context, page_side, page_side, nodes.data(), int(nodes.size()));
        stbrp_pack_rects(&context, left.data(), int(left.size()));
        const size_t before = left.size();
        double texels = 0;
        for (const stbrp_rect& r : left) texels += r.was_packed ? double(r.w) * r.h : 0;
        result.texels.push_back(texels);
        left.erase(std::remove_if(left.begin(), left.end(),
                                  [](const stbrp_rect& r) { return r.was_packed != 0; }),
                   left.end());
        ++result.pages;
        if (left.size() == before) {  // larger than a page
            result.unplaced = int(left.size());
            break;
        }
    }
    return result;
}

template <typename Pack>
double SecondsPerRound(const std::vector<std::vector<Box>>& sets, Pack pack) {
    int pages = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < packs_per_round; ++i) {
        for (const auto& boxes : sets) pages += pack(boxes).pages;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (pages == 0) std::printf("(no pages)\n");  // keeps the work observable
    return seconds;
}

std::string FullPagesCovered(const Packing& packing) {
    if (packing.pages < 2) return "    -  ";
    char text[16];
    std::snprintf(text, sizeof text, "%5.1f %%", 100 * packing.FullPagesCovered());
    return text;
}

}  // namespace

int main() {
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, QX_BENCH_FONT, 0, &face) != 0) {
        std::fprintf(stderr, "cannot open %s through FreeType\n", QX_BENCH_FONT);
        return 1;
    }
    std::vector<std::vector<Box>> sets;
    for (int pixels : pixel_sizes) sets.push_back(GlyphBoxes(face, pixels));
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    std::printf(
        "glyph boxes of printable Latin-1 in DejaVu Sans, padding %d, tallest first, into "
        "%d x %d pages\n",
        padding, page_side, page_side);
    std::printf("  covered: share of all pages' texels inside boxes (of all pages but the last)\n");
    std::printf("  %5s %6s | %-30s | %-30s\n", "size", "boxes", "RectPacker: pages, covered",
                "stb_rect_pack: pages, covered");
    size_t rectangles = 0;
    bool all_placed = true;
    auto report = [&](int pixels, const std::vector<Box>& boxes) {
        const Packing ours = ThroughRectPacker(boxes);
        const Packing stb = ThroughStb(boxes);
        all_placed = all_placed && ours.unplaced == 0 && stb.unplaced == 0;
        std::printf("  %3dpx %6zu | %5d %9.1f %% (%s)     | %5d %9.1f %% (%s)\n", pixels,
                    boxes.size(), ours.pages, 100 * Coverage(boxes, ours.pages),
                    FullPagesCovered(ours).c_str(), stb.pages, 100 * Coverage(boxes, stb.pages),
                    FullPagesCovered(stb).c_str());
    };
    for (size_t i = 0; i < sets.size(); ++i) {
        report(pixel_sizes[i], sets[i]);
        rectangles += sets[i].size();
    }
    std::printf("  each set repeated to about eight pages:\n");
    for (size_t i = 0; i < sets.size(); ++i) report(pixel_sizes[i], Repeated(sets[i]));

    SecondsPerRound(sets, ThroughRectPacker);  // warm-up
    SecondsPerRound(sets, ThroughStb);
    std::vector<double> ours_times, stb_times;
    for (int round = 0; round < rounds; ++round) {
        ours_times.push_back(SecondsPerRound(sets, ThroughRectPacker));
        stb_times.push_back(SecondsPerRound(sets, ThroughStb));
    }
    const double per_round = double(rectangles) * packs_per_round;
    const double ours = Median(ours_times) / per_round;
    const double stb = Median(stb_times) / per_round;
    std::printf("  time per rectangle (median of %d rounds of %d packings of all %zu boxes):\n",
                rounds, packs_per_round, rectangles);
    std::printf("    RectPacker:    %8.1f ns\n", ours * 1e9);
    std::printf("    stb_rect_pack: %8.1f ns\n", stb * 1e9);
    std::printf("    ratio RectPacker / stb_rect_pack (time): %.2f\n", ours / stb);
    if (!all_placed) std::printf("  SOME BOXES WERE NOT PLACED\n");
    return all_placed ? 0 : 1;
}
