/*
 * Renders sounds offline into float buffers and writes them as WAV files. One path turns two
 * recipes straight into files. The other steps a new board world through the launch cinematic,
 * takes the cues queued by each step and adds their sound into one shared buffer. Peak limiting
 * comes after all the adding, since overlapping sounds can sum past full scale.
 */
#include "velqa-shell-desktop/platform/audio_test_modes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "velqa-core/rules.hpp"
#include "velqa-shell-desktop/platform/audio_samples.hpp"
#include "velqa-shell-desktop/platform/synth.hpp"
#include "velqa-shell-desktop/platform/wav.hpp"
#include "velqa-world/launch_cinematic.hpp"
#include "velqa-world/sound_recipes.hpp"
#include "velqa-world/world.hpp"
#include "velqa-world/world_update.hpp"  // clink_cue

namespace velqa::shell {

std::string run_audio_dump(const std::filesystem::path& dir) {
    const auto clink = dir / "tarsu_clink.wav";
    const auto impact = dir / "tarsu_impact.wav";
    // The contact clink of a piece set down: no earlier contact, full strength, at time 0,
    // middle hardness.
    float last_contact = -1.0f;
    if (auto contact = world::clink_cue(1.0f, 0.0f, 0.5f, last_contact)) {
        (void)write_wav_mono16(clink, render_sound_recipe(*contact, kMixRate));
    }
    (void)write_wav_mono16(impact, render_sound_recipe(world::clink_sound_recipe(), kMixRate));
    std::string line = fmt::format("[shell] audio_dump → {} + {}", clink.string(), impact.string());
    std::puts(line.c_str());
    return line;
}

std::vector<float> render_launch_audio(SamplePack& pack) {
    world::BoardWorld w = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    // Cues left from making the world would otherwise be taken at step 1 and heard in the intro.
    w.sound_cues.clear();
    world::board_world_start_launch_cinematic(w);
    std::vector<float> buf(kLaunchAudioSamples, 0.0f);
    for (int i = 1; i <= 360; ++i) {
        world::board_world_update(w, 1.0f / 60.0f);
        std::vector<world::SoundRecipe> cues = std::move(w.sound_cues);
        // A moved-from vector has no promised content, so it is cleared before the next step
        // queues its cues.
        w.sound_cues.clear();
        // Step 60 starts one second in, near sample 44,100; step 360 starts near 264,600, which
        // leaves about a second for tails.
        const auto at = static_cast<std::size_t>(static_cast<double>(i) * (1.0 / 60.0) * kMixRate);
        for (const auto& recipe : cues) {
            std::vector<float> sound;
            if (!recipe.layers.empty()) {
                Mix mix = mix_from_cues(pack, recipe.layers);
                sound.resize(static_cast<std::size_t>(mix.len));
                mix_read(mix, sound);
            } else {
                sound = render_sound_recipe(recipe, kMixRate);
            }
            // Sounds add up where they overlap, and a tail running past the buffer's end is cut.
            for (std::size_t k = 0; k < sound.size() && at + k < buf.size(); ++k) buf[at + k] += sound[k];
        }
    }
    return buf;
}

float limit_launch_peak(std::vector<float>& buffer) {
    float peak = 0.0f;
    for (float v : buffer) peak = std::max(peak, std::fabs(v));
    if (peak > kLaunchAudioPeak) {
        // A peak of 1.9 gives a gain of 0.5. A silent buffer never gets here, so there is no
        // division by zero.
        const float g = kLaunchAudioPeak / peak;
        for (float& v : buffer) v *= g;
    }
    return peak;
}

std::string run_launch_audio(SamplePack& pack, const std::filesystem::path& dir) {
    std::vector<float> buf = render_launch_audio(pack);
    const float peak = limit_launch_peak(buf);
    const auto file = dir / "tarsu_launch.wav";
    (void)write_wav_mono16(file, buf);
    std::string line = fmt::format("[shell] launch_audio → {} (đỉnh {:.2f})", file.string(), peak);
    std::puts(line.c_str());
    return line;
}

}  // namespace velqa::shell
