// Scene documents: decoding a document of 16 MiB (the largest allowed) with many positions,
// cues, marks and 8,192 layers; and one evaluation of a scene whose 8,192 layers are all
// active at the tick (target under 1 ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <span>

#include "scene_gen.hpp"
#include "velqa-lesson/scene.hpp"
#include "velqa-lesson/scene2/evaluate.hpp"

namespace {

using namespace velqa::lesson;

// Builds two synthetic scenes from one seeded generator and times the two costly paths over them:
// decoding the encoded bytes and evaluating one tick. Both start from base_scene, which fixes the
// seed, 20 segments of 30,000 ms and 8,192 layers, and leaves the position and cue counts to the
// caller. Failed generation aborts the process, since no benchmark state is at hand there to carry
// an error. Each input is a function-local static, so it is built once though the library may
// enter a benchmark function several times.
lesson_gen::GeneratedScene base_scene(std::size_t positions, std::size_t cues) {
    auto g = lesson_gen::generate_scene({.seed = 77, .positions = positions, .segments = 20, .segment_ms = 30'000,
                                         .cues = cues, .layers = 8192, .images = 3});
    if (!g) {
        std::fprintf(stderr, "scene bench: %s\n", g.error().c_str());
        std::abort();
    }
    return std::move(*g);
}

// A document padded with long text cues at its end to just under 16 MiB.
const std::string& big_document() {
    static const std::string bytes = [] {
        auto g = base_scene(20'000, 30'000);
        SceneDocument& d = g.document;
        std::string out = lesson_gen::encode_scene_document(d);
        // The encoded size of one padding cue, 291 bytes in all. It has to follow the encoder, or
        // the padded document misses its intended size.
        const std::size_t per = 16 + 8 + 8 + 1 + 2 + 256;
        if (out.size() > (16u << 20)) {
            std::fprintf(stderr, "scene bench: the base document is already %zu bytes\n", out.size());
            std::abort();
        }
        const std::size_t room = (16u << 20) - out.size();
        const std::uint64_t start = d.cues.back().start;
        // One cue fewer than fits leaves slack below the limit: with 6,291,456 bytes of room,
        // 21,620 cues would fit and 21,619 are added. The total cue count also stops at 262,144.
        for (std::size_t i = 0; i < room / per - 1 && d.cues.size() < 262'144; ++i) {
            SceneCue c;
            // Three bytes of the counter keep the padding ids distinct, as the cue cap lies far
            // below 2^24.
            c.id = {0xEE, std::uint8_t(i >> 16), std::uint8_t(i >> 8), std::uint8_t(i)};
            c.start = start;
            c.end = d.total_ticks;
            c.detail = TextCue{std::string(256, 'a' + char(i % 26))};
            d.cues.push_back(std::move(c));
        }
        out = lesson_gen::encode_scene_document(d);
        return out;
    }();
    return bytes;
}

void BM_DecodeSceneDocument16MiB(benchmark::State& state) {
    const std::string& doc = big_document();
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size());
    for (auto _ : state) {
        auto d = decode_scene_document(bytes);
        if (!d) state.SkipWithError("document refused");
        benchmark::DoNotOptimize(d);
    }
    state.counters["MiB"] = double(doc.size()) / (1 << 20);
    state.SetBytesProcessed(std::int64_t(state.iterations() * doc.size()));
}
BENCHMARK(BM_DecodeSceneDocument16MiB)->Unit(benchmark::kMillisecond);

void BM_EvaluateWith8192ActiveLayers(benchmark::State& state) {
    static const Scene scene = [] {
        auto g = base_scene(200, 2'000);
        // Each layer is stretched over the whole scene, so the middle tick lies inside it.
        for (Layer& l : g.document.presentation.layers) {
            l.start = 0;
            l.end = g.document.total_ticks;
        }
        auto s = build_scene(std::move(g.document));
        if (!s) std::abort();
        return std::move(*s);
    }();
    const std::uint64_t tick = scene.document.total_ticks / 2;
    std::size_t active = 0;
    for (auto _ : state) {
        SceneFrame f = evaluate_scene_timeline(scene, tick);
        active = f.layers.size();
        benchmark::DoNotOptimize(f);
    }
    state.counters["active_layers"] = double(active);
}
BENCHMARK(BM_EvaluateWith8192ActiveLayers)->Unit(benchmark::kMicrosecond);

}  // namespace
