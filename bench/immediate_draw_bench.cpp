// 100,000 coloured lines through RenderSystem::DrawLines into a renderer
// whose operations do nothing with the data, against a plain loop that
// writes the same 40 bytes per line (two packed vertices) into a
// preallocated buffer. Prints lines per second of both and the ratio of
// their CPU times (the target is at most 1.3).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/aggregate_reporter.h"
#include "host/lib/host_render_system.h"
#include "host/lib/idle_renderer.h"
#include "render/render_system.h"

namespace {

using namespace qx;

constexpr u32 line_count = 100000;

// Every operation does nothing with the data; the draws are counted.
class NullRenderer final : public host::IdleRenderer {
public:
    void DrawIndexed(u32, u32 count, bool, u32) override { drawn_ += count; }
    u64 drawn() const { return drawn_; }

private:
    u64 drawn_ = 0;
};

struct Lines {
    std::vector<Vector3> positions;
    std::vector<Color> colors;
};

// Two ends per line, spread out, with colours in and a little out of range.
const Lines& TheLines() {
    static const Lines lines = [] {
        Lines made;
        made.positions.reserve(2 * line_count);
        made.colors.reserve(2 * line_count);
        for (u32 i = 0; i < 2 * line_count; ++i) {
            const f32 t = static_cast<f32>(i);
            made.positions.push_back({t * 0.01f, -t * 0.02f, t * 0.03f});
            made.colors.push_back({static_cast<f32>(i % 7) / 6.0f, static_cast<f32>(i % 11) / 8.0f,
                                   static_cast<f32>(i % 5) / 4.0f, 1.0f});
        }
        return made;
    }();
    return lines;
}

void BM_DrawLines(benchmark::State& state) {
    const Lines& lines = TheLines();
    host::HostRenderSystem host;  // for a render system as the host builds it
    NullRenderer renderer;
    host.system.renderer = &renderer;
    host.system.index_buffer = 0;
    host.system.vertex_buffer = 1;
    for (auto _ : state) {
        host.system.DrawLines(line_count, lines.positions.data(), lines.colors.data(), nullptr,
                              nullptr, nullptr, 0);
        benchmark::ClobberMemory();
    }
    if (renderer.drawn() != u64{2} * line_count * state.iterations())
        state.SkipWithError("lines missing");
    state.SetItemsProcessed(static_cast<int64_t>(line_count) * state.iterations());
}

inline u8 PackChannel(f32 c) {
    return static_cast<u8>((!(c >= 0.0f) ? 0.0f : (c > 1.0f ? 1.0f : c)) * 255.0f);
}

// The baseline: the same vertex bytes written by a loop into a buffer that
// is allocated once.
void BM_PlainLoop(benchmark::State& state) {
    const Lines& lines = TheLines();
    std::vector<render::ImmediateVertex> out(2 * line_count);
    for (auto _ : state) {
        for (u32 i = 0; i < 2 * line_count; ++i) {
            const Vector3& p = lines.positions[i];
            const Color& c = lines.colors[i];
            render::ImmediateVertex& v = out[i];
            v.x = p.x;
            v.y = p.y;
            v.z = p.z;
            v.r = PackChannel(c.r);
            v.g = PackChannel(c.g);
            v.b = PackChannel(c.b);
            v.a = PackChannel(c.a);
            v.u = 0;
            v.v = 0;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(line_count) * state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
    TheLines();
    for (auto* bench : {benchmark::RegisterBenchmark("DrawLines", BM_DrawLines),
                        benchmark::RegisterBenchmark("PlainLoop", BM_PlainLoop)}) {
        qx::bench::RepeatNine(bench, benchmark::kMicrosecond);
    }
    qx::bench::AggregateReporter reporter;
    qx::bench::RunInterleaved(argc, argv, reporter);

    const auto& m = reporter.medians;
    if (m.count("DrawLines") && m.count("PlainLoop")) {
        // CPU times are in microseconds per 100,000 lines.
        std::printf("\nimmediate drawing, %u lines per call (median of 9, CPU time):\n",
                    line_count);
        std::printf("  DrawLines:  %12.0f lines/s\n", line_count / (m.at("DrawLines") * 1e-6));
        std::printf("  plain loop: %12.0f lines/s\n", line_count / (m.at("PlainLoop") * 1e-6));
        std::printf("  ratio DrawLines / plain loop (time): %.3f (target <= 1.3; best runs %.3f)\n",
                    m.at("DrawLines") / m.at("PlainLoop"),
                    reporter.minimums.at("DrawLines") / reporter.minimums.at("PlainLoop"));
    }
    benchmark::Shutdown();
    return 0;
}
