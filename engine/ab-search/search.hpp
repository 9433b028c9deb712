// Search state of one thread (`Searcher`), its environment switches, and the
// alpha-beta and quiescence searches. A Searcher is used by one thread at a
// time; it shares only the transposition table, the stop flag and the shared
// node counter. Scores are from the side to move: a side mated at ply p
// scores p - 30000, |score| >= 29000 is decisive, -30001 means no score yet.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ab-search/board.hpp"
#include "ab-search/evaluate.hpp"
#include "ab-search/tt.hpp"
#include "velqa-base/zero_pages.hpp"

namespace modelrt {
struct ModelBundle;
struct NnueNetwork;
struct NnueState;
}  // namespace modelrt

namespace absearch {

inline constexpr int32_t MATE_SCORE = 30000;
inline constexpr int32_t NO_SCORE = -30001;
inline constexpr int32_t DECISIVE_SCORE = 29000;
inline constexpr unsigned PLY_SLOTS = 132;

// Read once when a Searcher is built; a switch counts by presence only.
struct SearchSwitches {
    bool no_singular = false;
    bool singular_multi = false;  // a singular move may extend by up to three plies (the form before)
    bool no_corr = false;  // correction history learns but is not applied
    bool count_visits = false;
    bool no_null = false;
    bool no_iir = false;
    bool no_lmp = false;
    bool no_lmrext = false;
    bool no_probcut = false;
    int32_t aspiration_width = 30;
};

SearchSwitches read_search_switches();
// TARSU_ASP: a decimal i32 with an optional sign; 30 for anything else.
int32_t parse_aspiration_width(const char* value);

struct SearchLimits {
    std::optional<uint64_t> nodes;
    std::optional<uint64_t> hard_time_ms;
    std::optional<uint64_t> soft_time_ms;
    std::vector<Move> root_moves;
    std::optional<int32_t> depth;
};

struct HistorySlot {
    uint64_t kind = 0;  // 0 quiet, 1 capture
    uint64_t index = 0;
};

struct PartialRootResult {
    uint32_t flag = 0;
    Move move = 0;
    int32_t score = 0;
};

struct Searcher {
    Searcher();
    ~Searcher();
    Searcher(Searcher&&) noexcept;
    Searcher& operator=(Searcher&&) noexcept;

    std::optional<uint64_t> node_limit;
    std::optional<uint64_t> hard_time_ms;
    std::optional<uint64_t> soft_time_ms;
    std::vector<Move> root_moves;
    std::optional<int32_t> depth_limit;

    std::array<HistorySlot, PLY_SLOTS> history_slots{};
    std::vector<int32_t> root_policy_scores;    // 8100
    std::vector<int32_t> main_history;          // 2 x 8100
    // Large and sparsely written by a short search: on fresh zero pages, as the hash table.
    velqa::base::ZeroPageArray<int32_t> continuation_history;  // 2 x 1260 x 1260
    std::vector<int32_t> capture_history;       // 1260 x 7
    std::array<std::vector<Move>, PLY_SLOTS> pv_lines;
    // As the continuation history.
    velqa::base::ZeroPageArray<int32_t> correction_history;  // 4 x 65536 x 2
    std::vector<int32_t> continuation_correction;  // 3 x 1260
    std::vector<Searcher> helpers;
    std::optional<std::string> model_error;
    std::chrono::steady_clock::time_point start_time;
    std::shared_ptr<TranspositionTable> table;
    std::shared_ptr<std::atomic<bool>> stop_flag;
    // Networks are shared read-only; the incremental state is this thread's.
    std::shared_ptr<const modelrt::ModelBundle> builtin_model;
    std::unique_ptr<modelrt::NnueState> evaluation;
    std::array<std::array<Move, 2>, 130> killers{};
    uint64_t nodes = 0;
    std::array<Move, PLY_SLOTS> played_moves{};
    std::array<int64_t, PLY_SLOTS> played_piece_squares{};
    std::array<int32_t, PLY_SLOTS> static_evals{};
    std::array<int32_t, 128> log_table{};
    uint64_t nmp_min_ply = 0;
    uint64_t qnodes = 0, cutoffs = 0, first_move_cutoffs = 0, tthits = 0, moves = 0, roots = 0;
    std::array<uint64_t, 130> visits_per_ply{};
    uint64_t seldepth = 0;
    uint64_t threads = 1;
    uint64_t thread_index = 0;
    std::shared_ptr<const modelrt::NnueNetwork> user_network;
    std::shared_ptr<std::atomic<uint64_t>> shared_nodes;
    uint64_t nodes_at_last_report = 0;
    PartialRootResult partial_root;
    std::array<uint8_t, 128> cutoff_counts{};
    int32_t root_depth = 0;
    int32_t aspiration_width = 30;
    bool own_policy = true;
    bool stop = false;
    SearchSwitches switches;
    bool helper = false;
};

Searcher new_searcher(std::shared_ptr<TranspositionTable> table);
Searcher new_searcher(std::shared_ptr<TranspositionTable> table, const SearchSwitches& switches);
void prepare_searcher(Searcher& searcher, const SearchLimits& limits, std::shared_ptr<std::atomic<bool>> stop_flag,
                      std::chrono::steady_clock::time_point start_time);
// For a search that will fill its tables anyway: 2 MB pages for the hash table and the two
// large histories from now on (quicker lookups; small pages would save no memory).
void prefer_huge_pages(Searcher& searcher);

int32_t alpha_beta(Searcher& searcher, EngineBoard& board, int32_t depth, int32_t alpha, int32_t beta, unsigned ply,
                   bool pv_node, bool cut_node, Move excluded_move);
int32_t quiescence(Searcher& searcher, EngineBoard& board, int32_t alpha, int32_t beta, unsigned ply, bool pv_node);

// Score conversion for the table: mate scores are stored relative to the node.
constexpr int32_t score_to_tt(int32_t s, unsigned ply) {
    return s >= DECISIVE_SCORE    ? s + static_cast<int32_t>(ply)
           : s <= -DECISIVE_SCORE ? s - static_cast<int32_t>(ply)
                                  : s;
}
constexpr int32_t score_from_tt(int32_t s, unsigned ply) {
    return s >= DECISIVE_SCORE    ? s - static_cast<int32_t>(ply)
           : s <= -DECISIVE_SCORE ? s + static_cast<int32_t>(ply)
                                  : s;
}

}  // namespace absearch
