// What sound costs on the audio thread and at a play call: mixing sample voices, the
// player's whole mix of 16 busy channels and the ambient track, synthesising a recipe.
#include <benchmark/benchmark.h>

#include <vector>

#include "velqa-shell-desktop/platform/audio_samples.hpp"
#include "velqa-shell-desktop/platform/sample_player.hpp"
#include "velqa-shell-desktop/platform/sound_assets.hpp"
#include "velqa-shell-desktop/platform/synth.hpp"

namespace {

using namespace velqa;

// One 1024-frame block of a Mix of n voices (the device asks for blocks of this size).
void BM_MixBlock(benchmark::State& state) {
    shell::SamplePack pack;
    std::vector<world::SoundSampleLayer> cues;
    for (int i = 0; i < state.range(0); ++i)
        cues.push_back({static_cast<std::uint64_t>(9 + i % 3), 0.3f, 0.9f + 0.05f * i});
    std::vector<float> out(1024);
    shell::Mix mix = shell::mix_from_cues(pack, cues);
    for (auto _ : state) {
        if (shell::mix_read(mix, out) < out.size()) mix.pos = 0;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_MixBlock)->Arg(1)->Arg(4);

// One 1024-frame block of the player with all 16 channels busy and the ambient track on.
void BM_PlayerBlock(benchmark::State& state) {
    shell::SamplePack pack;
    auto player = shell::SamplePlayer::create(pack, shell::embedded_ambient_track());
    player->set_music(true);
    std::vector<float> out(1024);
    std::size_t blocks = 0;
    for (auto _ : state) {
        if (blocks++ % 100 == 0) {
            state.PauseTiming();
            for (int i = 0; i < 15; ++i) player->play(world::sample_sound_recipe(6, 0.2f, 1.0f));
            player->play(world::sample_sound_recipe(16, 0.2f, 1.0f));
            state.ResumeTiming();
        }
        player->render(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_PlayerBlock);

void BM_SynthesiseClink(benchmark::State& state) {
    const world::SoundRecipe r = world::clink_sound_recipe();
    for (auto _ : state) benchmark::DoNotOptimize(shell::render_sound_recipe(r, 44100));
}
BENCHMARK(BM_SynthesiseClink)->Unit(benchmark::kMicrosecond);

}  // namespace
