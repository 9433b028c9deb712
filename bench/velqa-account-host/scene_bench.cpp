// The scene clock's real-time side and the narration stretch: one output callback of 1,024
// stereo frames with audio queued (what the audio thread must never wait behind), and 10 s of
// stereo narration stretched to 1,500 per mille (target: under 100 ms, well within the 32 s a
// segment may last).
#include <benchmark/benchmark.h>

#include <cmath>

#include "velqa-account-host/scene/scene_audio.hpp"
#include "velqa-account-host/scene/scene_clock.hpp"

namespace {

using namespace velqa::accounthost;

void BM_SceneOutputCallback1024(benchmark::State& state) {
    auto source = std::make_shared<SceneSource>();
    source->length = std::uint64_t(1) << 40;
    source->token = velqa::base::new_job_token(std::make_shared<std::atomic<std::uint64_t>>(0),
                                               std::make_shared<std::atomic<bool>>(false));
    std::uint64_t now = 1'000'000'000;
    auto clock = make_scene_clock(source, [&now] { return now; });
    clock->running = true;
    std::vector<float> out(1024 * 2);
    std::uint64_t from = 0;
    // One long buffer lasts 1,024 callbacks; it is refilled outside the timing.
    constexpr std::uint32_t kFrames = 1024 * 1024;
    const std::vector<float> samples(std::size_t(kFrames) * 2, 0.25f);
    for (auto _ : state) {
        if (clock->buffers.empty()) {
            state.PauseTiming();
            std::lock_guard lock(clock->mutex);
            SceneAudioBuffer b;
            b.samples = samples;
            b.channels = 2;
            b.from = from;
            b.to = from += kFrames;
            clock->buffers.push_back(std::move(b));
            state.ResumeTiming();
        }
        scene_output_fill(*clock, out, 2, SceneOutputTimes{now, now + 21'333'333});
        now += 21'333'334;
        benchmark::DoNotOptimize(out.data());
    }
    if (clock->underruns != 0 || out[0] != 0.25f) state.SkipWithError("the callback did not play the queued audio");
}
BENCHMARK(BM_SceneOutputCallback1024);

void BM_SceneStretch10sStereo1500(benchmark::State& state) {
    const std::size_t n = 480'000;
    std::vector<float> in(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        in[2 * i] = 0.4f * std::sin(float(i) * 0.0576f) + 0.1f * std::sin(float(i) * 0.31f);
        in[2 * i + 1] = 0.3f * std::sin(float(i) * 0.0431f);
    }
    for (auto _ : state) {
        auto out = scene_time_stretch(in, 2, 1500);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SceneStretch10sStereo1500)->Unit(benchmark::kMillisecond);

}  // namespace
