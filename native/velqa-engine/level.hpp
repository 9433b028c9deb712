// Playing levels 1..20: the search limits of one request from its level,
// the machine tier and why the engine is asked.
//
// A level outside 1..20 is a caller's fault (the engine client clamps it);
// it aborts with "validated level and tier".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace velqa::engine {

struct EngineWorkerState;

struct SearchLimits {
    std::optional<std::uint64_t> movetime;  // ms; 0 is an infinite search
    std::optional<std::uint32_t> depth;
    std::uint16_t hash_mb = 0;
    std::uint16_t multipv = 1;
    bool analyse = false;
    std::uint8_t threads = 1;
    friend bool operator==(const SearchLimits&, const SearchLimits&) = default;
};

// Every purpose but Play is a learning use and is logged.
enum class SearchPurpose : std::uint8_t {
    Play = 0,
    Practice = 1,
    Analysis = 2,
    Assist = 3,
    Candidates = 4,
    Review = 5
};

std::string format_search_purpose(SearchPurpose purpose);

inline constexpr std::array<std::uint64_t, 20> LEVEL_SEARCH_MS = {
    30, 45, 70, 100, 150, 220, 300, 380, 460, 540, 600, 650, 700, 750, 800, 4000, 12000, 40000, 240000, 360000};
// Indexed by tier XOR 3: index 0 is the weakest tier.
inline constexpr std::array<std::uint64_t, 4> LEVEL_TIME_FACTOR = {1, 2, 4, 6};  // quarters
inline constexpr std::array<std::uint16_t, 4> TIER_HASH_MB = {32, 64, 128, 256};
// Threads of a search for anything but a move of the game (hints, analysis, review).
inline constexpr std::uint8_t kLearningThreadsMax = 4;

struct LevelRequest {
    std::uint8_t level = 1;
    std::uint8_t tier = 3;
    SearchPurpose purpose = SearchPurpose::Play;
};

SearchLimits level_time_depth_hash(std::uint8_t level, std::uint8_t tier);
SearchLimits level_search_limits(const EngineWorkerState& state, const LevelRequest& request);

// The custom search of level 20, used when enabled; a zero hash, thread count
// or depth leaves the level's own.
struct CustomSearch {
    std::uint16_t hash_mb = 0;
    std::uint16_t seconds = 60;
    std::uint8_t threads = 0;
    std::uint8_t depth = 0;
    bool enabled = false;
    friend bool operator==(const CustomSearch&, const CustomSearch&) = default;
};

}  // namespace velqa::engine
