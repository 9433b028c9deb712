/*
 * Moves at most one quality lever by one level per evaluation, judging recent frame times by their
 * 95th percentile. Samples collect in the ring; each 60th one is turned into streaks of slow and
 * fast windows, held in the FrameGovernor between calls. Two slow windows in a row lower quality,
 * three fast ones raise it again.
 */
#include "velqa-ui/frame_governor.hpp"

#include <algorithm>
#include <vector>

namespace velqa::ui {

std::string_view governor_lever_name(std::uint64_t lever) {
    static constexpr std::array<std::string_view, kGovernorLevers> kNames{"dynamic_resolution", "shadow", "msaa",
                                                                          "shard_merge", "render_path"};
    return lever < kNames.size() ? kNames[lever] : std::string_view{};
}

float governor_p95(const std::deque<float>& samples) {
    if (samples.empty()) return 0.0f;
    std::vector<float> sorted(samples.begin(), samples.end());
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const auto at = std::size_t(float(n) * 0.95f);
    return sorted[std::min(n - 1, at)];
}

GovernorDecision record_frame_time_sample(FrameGovernor& g, float sample_ms) {
    if (g.samples.size() >= kGovernorRing) g.samples.pop_front();
    g.samples.push_back(sample_ms);
    g.since_eval += 1;
    if (g.since_eval < kGovernorWindow) return {};
    g.since_eval = 0;
    const float p95 = governor_p95(g.samples);
    g.last_p95_ms = p95;
    // With the 16.7 ms target, a p95 above about 17.5 counts as slow and below about 12.5 or 10.9
    // as fast; anything else breaks the streak.
    g.slow_windows = p95 > 1.05f * g.target_ms ? g.slow_windows + 1 : 0;
    g.fast75_windows = p95 < 0.75f * g.target_ms ? g.fast75_windows + 1 : 0;
    g.fast65_windows = p95 < 0.65f * g.target_ms ? g.fast65_windows + 1 : 0;
    g.evaluations += 1;
    // The streaks run while inactive too, so activation can act on windows already counted.
    if (!g.active) return {};

    std::optional<GovernorDecision> d;
    if (g.slow_windows >= 2) {
        // Highest level of each lever, in the order they are degraded.
        static constexpr std::array<std::uint8_t, 4> kLimit{3, 2, 2, 1};
        // The first enabled lever below its limit moves, so shadow waits until resolution is
        // disabled or at level 3.
        for (std::size_t i = 0; i < kLimit.size() && !d; ++i)
            if (g.enabled[i] && g.levels[i] < kLimit[i]) d = GovernorDecision{i, std::uint8_t(g.levels[i] + 1), 0};
    }
    if (!d) {
        if (g.enabled[0] && g.levels[0] > 0 && g.fast75_windows >= 3) {
            d = GovernorDecision{0, std::uint8_t(g.levels[0] - 1), 1};
        } else if (g.fast65_windows >= 3) {
            for (std::size_t i : {3u, 2u, 1u, 4u}) {
                // The render path comes back only from the 60th evaluation on, that is after 3600
                // samples.
                if (i == 4 && g.evaluations < 60) continue;
                if (g.enabled[i] && g.levels[i] > 0) {
                    d = GovernorDecision{i, std::uint8_t(g.levels[i] - 1), 1};
                    break;
                }
            }
        }
    }
    if (!d) return {};
    g.levels[d->lever] = d->level;
    g.slow_windows = g.fast75_windows = g.fast65_windows = 0;
    g.last_decision = *d;
    return *d;
}

}  // namespace velqa::ui
