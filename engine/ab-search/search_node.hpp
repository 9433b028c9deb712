// Pieces shared by alpha_beta and quiescence: node-entry checks, move
// recording, making and unmaking with the evaluation mirrored, and table
// move validation. Internal to the search.
#pragma once

#include "ab-search/ordering.hpp"
#include "ab-search/search.hpp"
#include "ab-search/tt.hpp"
#include "model-runtime/accumulator.hpp"

namespace absearch::node {

// Steps run at every node entry: seldepth, visit counts, the 1024-node
// checks and the node limit. Returns true when the node must return 0.
inline bool enter(Searcher& s, unsigned ply) {
    s.seldepth = std::max<uint64_t>(s.seldepth, ply + 1);
    if (ply < s.visits_per_ply.size()) ++s.visits_per_ply[ply];
    if (s.switches.count_visits) ++s.nodes;
    if (s.nodes % 1024 == 0) {
        if (s.helper && s.shared_nodes) {
            s.shared_nodes->fetch_add(s.nodes - s.nodes_at_last_report, std::memory_order_relaxed);
            s.nodes_at_last_report = s.nodes;
        }
        if (s.stop_flag && s.stop_flag->load(std::memory_order_relaxed)) s.stop = true;
        if (s.hard_time_ms && s.root_depth > 1) {
            const auto elapsed = std::chrono::steady_clock::now() - s.start_time;
            const auto ms = static_cast<uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
            if (ms >= *s.hard_time_ms) s.stop = true;
        }
    }
    if (s.node_limit && s.nodes >= *s.node_limit) {
        s.stop = true;
        return true;
    }
    return s.stop;
}

// The table move is used only when it could be a move of this board: a
// torn or foreign entry may carry anything.
inline Move validated_tt_move(const EngineBoard& b, Move m) {
    if (m == 0 || m >= MOVE_LIMIT) return 0;
    const unsigned from = move_from(m), to = move_to(m);
    const uint8_t mover = b.mailbox[from], target = b.mailbox[to];
    if (from == to || mover == NO_PIECE || code_side(mover) != b.side_to_move) return 0;
    if (target != NO_PIECE && code_side(target) == b.side_to_move) return 0;
    return m;
}

inline void record_move(Searcher& s, const EngineBoard& b, Move m, unsigned ply) {
    s.played_moves[ply + 1] = m;
    if (m == 0) {
        s.played_piece_squares[ply + 1] = -1;
        s.history_slots[ply + 1] = {0, 0};
        return;
    }
    const unsigned ps = move_piece_square(b, m);
    s.played_piece_squares[ply + 1] = ps;
    if (is_capture(b, m))
        s.history_slots[ply + 1] = {1, ps * 7u + code_kind(b.mailbox[move_to(m)])};
    else
        s.history_slots[ply + 1] = {0, ps};
}

// The incremental state exists only while a network is loaded.
inline void make(Searcher& s, EngineBoard& b, Move m) {
    engine_make_move(b, m);
    // The child probes the table first: start loading its bucket while the evaluation updates.
    __builtin_prefetch(&s.table->buckets[(b.key >> 16) & s.table->mask]);
    prefetch_correction(s, b);
    if (s.evaluation)
        modelrt::nnue_push_move(*s.evaluation, static_cast<uint8_t>(move_from(m)), static_cast<uint8_t>(move_to(m)));
    if (!s.switches.count_visits) ++s.nodes;
}

inline void unmake(Searcher& s, EngineBoard& b) {
    engine_unmake_move(b);
    if (s.evaluation) modelrt::nnue_pop_move(*s.evaluation);
}

inline void make_null(Searcher& s, EngineBoard& b) {
    engine_make_null(b);
    if (s.evaluation) modelrt::nnue_push_null(*s.evaluation);
}

inline void unmake_null(Searcher& s, EngineBoard& b) {
    engine_unmake_null(b);
    if (s.evaluation) modelrt::nnue_pop_move(*s.evaluation);
}

inline bool decisive(int32_t v) { return v >= DECISIVE_SCORE || v <= -DECISIVE_SCORE; }

}  // namespace absearch::node
