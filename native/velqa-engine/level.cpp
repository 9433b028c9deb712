/*
 * Turns a playing level and a search purpose into the limits of one engine search: time, depth,
 * hash size, threads and number of lines. Fixed tables give the base limits. level_search_limits
 * then replaces or lowers them by the machine's profile, the custom search and the game clock. The
 * order matters, because the hash size of a search outside the game is worked out from its final
 * time and thread count.
 */
#include "velqa-engine/level.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "velqa-engine/threads.hpp"
#include "velqa-engine/worker.hpp"

namespace velqa::engine {

namespace {

[[noreturn]] void invalid_level() {
    std::fputs("validated level and tier\n", stderr);
    std::abort();
}

// Levels 6 to 10 climb by two plies, from 6 to 14, and levels 11 to 15 by one, from 15 to 19. From
// level 18 on there is no cap and time alone ends the search.
std::optional<std::uint32_t> depth_cap(std::uint8_t level) {
    if (level == 1) return 2;
    if (level == 2) return 3;
    if (level <= 5) return 4;
    if (level <= 10) return (level - 5) * 2 + 4;
    if (level <= 15) return level + 4;
    if (level == 16) return 24;
    if (level == 17) return 32;
    return std::nullopt;
}

std::uint16_t hash_multiplier(std::uint8_t level) {
    if (level <= 15) return 1;
    if (level <= 17) return 2;
    if (level == 18) return 4;
    return 8;
}

std::uint8_t clamp_threads(std::uint32_t n) { return static_cast<std::uint8_t>(std::clamp<std::uint32_t>(n, 1, 64)); }

// What a timed search's threads fill of the table: about 16 MB a thread-second, as a power of
// two (the table's own rounding), never below 16 MB.
std::uint16_t work_hash_mb(std::uint64_t movetime_ms, std::uint8_t threads) {
    // For example, 1900 ms on 4 threads needs 121 MB; doubling from 16 stops at 64, because 128
    // would exceed the need.
    const std::uint64_t need = 16 * std::uint64_t(std::max<std::uint8_t>(threads, 1)) * movetime_ms / 1000;
    std::uint32_t mb = 16;
    while (mb * 2 <= need && mb < 1024) mb *= 2;
    return static_cast<std::uint16_t>(mb);
}

}  // namespace

std::string format_search_purpose(SearchPurpose purpose) {
    switch (purpose) {
        case SearchPurpose::Play: return "Play";
        case SearchPurpose::Practice: return "Practice";
        case SearchPurpose::Analysis: return "Analysis";
        case SearchPurpose::Assist: return "Assist";
        case SearchPurpose::Candidates: return "Candidates";
        case SearchPurpose::Review: return "Review";
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return "Play";
}

SearchLimits level_time_depth_hash(std::uint8_t level, std::uint8_t tier) {
    if (level < 1 || level > 20 || tier > 3) invalid_level();
    // Tier 0 is the strongest and maps to index 3. Level 16 there searches 4000 * 6 / 4 = 6000 ms,
    // but only 1000 ms at tier 3.
    const unsigned i = tier ^ 3u;
    SearchLimits l;
    l.movetime = level <= 15 ? LEVEL_SEARCH_MS[level - 1] : LEVEL_SEARCH_MS[level - 1] * LEVEL_TIME_FACTOR[i] / 4;
    l.depth = depth_cap(level);
    // The product is taken in 32 bits and capped before narrowing: level 20 at tier 0 gives 256 *
    // 8 = 2048, stored as 1024.
    l.hash_mb = static_cast<std::uint16_t>(std::min<std::uint32_t>(TIER_HASH_MB[i] * hash_multiplier(level), 1024));
    l.multipv = 1;
    l.analyse = level > 15;
    l.threads = 1;
    return l;
}

SearchLimits level_search_limits(const EngineWorkerState& state, const LevelRequest& request) {
    const std::uint8_t machine_tier = std::min<std::uint8_t>(state.profile.tier, 3);
    const std::uint8_t d = clamp_threads(state.profile.threads);
    SearchLimits l;
    if (request.purpose != SearchPurpose::Play) {
        // Outside Play the requested level is neither used nor checked; the limits start from
        // level 20, then lose its long time.
        l = level_time_depth_hash(20, machine_tier);
        // A two-second hint or review step gains little from more threads, and each costs
        // its own memory and a core the window needs.
        l.threads = std::min(d, kLearningThreadsMax);
        l.movetime = 1900;
        l.depth.reset();
    } else {
        if (request.level < 1 || request.level > 20) invalid_level();
        if (request.level <= 15) {
            // Up to level 15 the tier comes from the request and changes only the hash size.
            // Higher levels use the machine's own tier, which also scales their time.
            l = level_time_depth_hash(request.level, request.tier);
            l.threads = 1;
        } else {
            l = level_time_depth_hash(request.level, machine_tier);
            switch (request.level) {
                // A quarter of the threads, rounded up: 6 threads give (6 + 3) / 4 = 2.
                case 16: l.threads = clamp_threads((d + 3) / 4); break;
                case 17: l.threads = clamp_threads((d + 1) / 2); break;
                case 18:
                case 19: l.threads = d; break;
                default: l.threads = clamp_threads(state.thread_setting); break;
            }
            const CustomSearch& c = state.custom;
            if (request.level == 20 && c.enabled) {
                const std::uint16_t hash = c.hash_mb;
                const std::uint64_t seconds = c.seconds;
                const std::uint8_t threads = c.threads;
                const std::uint32_t depth = c.depth;
                l.threads = threads == 0 ? engine_default_threads(state.system)
                                         : std::min(threads, online_processors(state.system));
                if (hash != 0) l.hash_mb = std::min<std::uint16_t>(hash, 1024);
                if (depth != 0)
                    l.depth = std::min<std::uint32_t>(depth, 127);
                else
                    l.depth.reset();
                // Zero seconds gives a movetime of 0, which is an infinite search unless the clock
                // below sets a budget.
                l.movetime = std::min<std::uint64_t>(seconds, 3600) * 1000;
            }
        }
    }
    l.hash_mb = std::max<std::uint16_t>(std::min(l.hash_mb, state.profile.hash_mb), 1);
    if ((request.purpose == SearchPurpose::Play || request.purpose == SearchPurpose::Practice) && state.clock_ms) {
        const std::uint64_t c = *state.clock_ms;
        // The subtraction is guarded because the values are unsigned. A clock of 60250 ms gives
        // 60000 / 24 = 2500 ms. The floor of 1 matters, as a budget of 0 would mean an infinite
        // search.
        const std::uint64_t budget = std::max<std::uint64_t>((c < 250 ? 0 : c - 250) / 24, 1);
        l.movetime = (!l.movetime || *l.movetime == 0) ? budget : std::min(budget, *l.movetime);
    }
    // A hint's or a review's table is sized to its search, not to the strongest level: the
    // strongest level's 1024 MB for a two-second hint made the program four times its size.
    if (request.purpose != SearchPurpose::Play && l.movetime && *l.movetime > 0)
        l.hash_mb = std::min(l.hash_mb, work_hash_mb(*l.movetime, l.threads));
    l.analyse = request.purpose != SearchPurpose::Play || request.level >= 16;
    l.multipv = (request.purpose == SearchPurpose::Candidates || request.purpose == SearchPurpose::Review) ? 4 : 1;
    return l;
}

}  // namespace velqa::engine
