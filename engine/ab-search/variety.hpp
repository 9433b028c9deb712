// Move variety at weaker levels: after a short search the driver may play a
// near-best move instead of the best one. Every root move is scored by a
// one-ply look-ahead, a few candidates close to the best are kept and one is
// drawn with weights that peak at a level-dependent loss; a short
// verification search refuses a draw that loses too much. Strong levels,
// analysis, checks and decisive scores never vary.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ab-search/driver.hpp"

namespace absearch {

struct VarietyParams {
    uint64_t breadth = 1;  // below 2: no variety
    int32_t target_loss = 0;
    int32_t window = 0;
    int32_t temperature = 1;
    int32_t best_weight_pct = 100;
    bool bonus_filter = true;
};

// Level 1-20 from the request's movetime, else its depth; none without either.
std::optional<unsigned> variety_level(const GoLimits& limits);
VarietyParams variety_params(unsigned level, unsigned game_ply, unsigned piece_count, bool in_check);
inline bool variety_opening(unsigned game_ply, unsigned piece_count) { return game_ply < 14 && piece_count > 25; }

struct VarietyCandidate {
    int32_t score = 0;
    Move move = 0;
    int32_t bonus = 0;
};

uint64_t splitmix(uint64_t x);
uint64_t variety_seed(uint64_t nodes, uint64_t key, uint64_t counter, uint64_t clock_ns);

// Sorted by score, then bonus (highest first), then move number.
void sort_candidates(std::vector<VarietyCandidate>& candidates);
// Step 4: the entries that may be drawn (fewer than 2: keep the best move).
std::vector<VarietyCandidate> eligible_candidates(const std::vector<VarietyCandidate>& sorted, const VarietyParams& p,
                                                  bool opening, unsigned level, Move best);
std::vector<uint64_t> candidate_weights(const std::vector<VarietyCandidate>& entries, int32_t top,
                                        const VarietyParams& p, bool opening, unsigned level, Move best);
// Index of the drawn entry.
size_t draw_candidate(const std::vector<uint64_t>& weights, uint64_t seed);

struct VarietyRequest {
    unsigned level = 20;
    std::vector<Move> root_moves;  // line 1's root list
    LineRecord line;               // line 1's last report
    Move best = 0;
    std::shared_ptr<std::atomic<bool>> stop_flag;
    std::chrono::steady_clock::time_point search_start;
    std::optional<uint64_t> seed;  // tests fix it; otherwise drawn from nodes, key, counter and clock
};

struct VariedMove {
    Move move = 0;
    int32_t score = 0;
    bool changed = false;
};

// The searched best move unchanged when no variety applies; otherwise the
// drawn move, with its info line written to `sink`.
VariedMove choose_varied_move(Searcher& main, EngineBoard& board, const VarietyRequest& request,
                              const EngineLineSink& sink);

}  // namespace absearch
