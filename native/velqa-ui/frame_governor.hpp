// The frame governor: one frame-time sample per presented frame into a ring of 120; every
// 60 samples the 95th percentile is compared with the target and at most one quality
// lever moves one level. Consecutive slow or fast windows are counted so that a single
// bad window changes nothing. Plain data, main thread, no allocation after the first fill.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace velqa::ui {

enum class GovernorLever : std::uint8_t { DynamicResolution = 0, Shadow = 1, Msaa = 2, ShardMerge = 3, RenderPath = 4 };
inline constexpr std::size_t kGovernorLevers = 5;
inline constexpr std::size_t kGovernorRing = 120;
inline constexpr std::uint64_t kGovernorWindow = 60;

// "dynamic_resolution", "shadow", "msaa", "shard_merge", "render_path"; "" past the end.
std::string_view governor_lever_name(std::uint64_t lever);

struct GovernorDecision {
    std::uint64_t lever = 0;
    std::uint8_t level = 0;
    // 0: quality lowered (level raised); 1: quality raised (level lowered); 2: none.
    std::uint8_t direction = 2;
    bool none() const { return direction == 2; }
    bool operator==(const GovernorDecision&) const = default;
};

struct FrameGovernor {
    std::deque<float> samples;  // oldest first, at most kGovernorRing
    std::uint64_t since_eval = 0;
    std::uint32_t slow_windows = 0;
    std::uint32_t fast75_windows = 0;
    std::uint32_t fast65_windows = 0;
    std::uint32_t evaluations = 0;  // never reset
    std::array<std::uint8_t, kGovernorLevers> levels{};
    std::array<bool, kGovernorLevers> enabled{};
    bool active = false;
    float target_ms = 16.7f;
    float last_p95_ms = 0.0f;
    GovernorDecision last_decision;
};

// sorted[min(n - 1, trunc(n * 0.95f))] of the samples (0 for none).
float governor_p95(const std::deque<float>& samples);
GovernorDecision record_frame_time_sample(FrameGovernor& g, float sample_ms);

}  // namespace velqa::ui
