// Incremental NNUE accumulators for one search thread.
//
// NnueState follows the moves the search makes and unmakes (push/pop, engine squares) and
// computes accumulators only when a node is evaluated: from the nearest computed
// ancestor through relation deltas, or through a per-(colour, bucket, mirror) refresh
// cache. Whatever the path, the accumulators equal the full computation of features.hpp.
// A state belongs to one thread; it keeps its network alive (shared, read-only) so the
// cache can never outlive the weights it was built from. All storage is allocated when
// the state is created; pushes and pops do not allocate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model-runtime/features.hpp"
#include "model-runtime/nnue_format.hpp"
#include "model-runtime/simd.hpp"

namespace modelrt {

struct NnueNetwork;

inline constexpr std::size_t kAccStackSize = 136;
inline constexpr std::size_t kMaxRelationDeltas = 40;
inline constexpr std::size_t kRefreshCacheEntries = 96;  // 2 x bucket + mirror + 48 x colour
inline constexpr std::size_t kInstanceCapacity = 256;
// A perspective whose bucket or mirror changed is updated from an ancestor this many moves
// up with the same ones, when there is one, instead of refreshed.
inline constexpr std::size_t kBucketRouteMoves = 8;
static_assert(2 * kMaxInstancesThrough <= kInstanceCapacity);
inline constexpr std::uint8_t kNoMove = 0xFF;

struct NnueBoardState {
    CatBoard board{};  // catalogue codes on absolute catalogue squares, kCatEmpty empty
    std::array<std::array<std::uint8_t, 7>, 2> counts{};  // per colour, catalogue kinds
    std::array<std::uint8_t, 2> general{kNoSquare, kNoSquare};
    std::array<BalanceSums, 2> balance{};
    std::uint8_t side_to_move = 0;
};

struct AccumulatorEntry {
    std::array<std::uint32_t, 2> bucket_base{};
    std::array<std::uint8_t, 2> mirror{};
    alignas(32) std::array<std::array<std::int16_t, kHalfDims>, 2> acc{};
    std::array<std::array<std::int32_t, kPsqtBuckets>, 2> psqt{};
    std::uint16_t base = 0;    // entry whose accumulators stand for this node
    std::uint16_t parent = 0;  // entry this one is derived from
    std::array<RelationInstance, kMaxRelationDeltas> removed{};
    std::array<RelationInstance, kMaxRelationDeltas> added{};
    std::array<std::uint8_t, 2> refresh{};
    CatBoard board{};  // after the move
    NnueBoardState undo{};  // before the move: the pop restores it instead of unmaking
    std::uint8_t valid = 0;
    std::uint8_t computed = 0;
    std::uint8_t has_deltas = 0;  // removed and added hold the move's relation deltas
    // Catalogue squares and codes; captured is kCatEmpty when nothing was taken; all four
    // are kNoMove for a null move.
    std::uint8_t from = kNoMove, to = kNoMove, moved = kNoMove, captured = kNoMove;
    std::uint8_t removed_count = 0, added_count = 0;
};

struct RefreshCacheEntry {
    std::vector<RelationInstance> instances;  // sorted
    alignas(32) std::array<std::int16_t, kHalfDims> acc{};
    std::array<std::int32_t, kPsqtBuckets> psqt{};
    CatBoard board{};
    bool valid = false;
};

struct NnueStats {
    std::uint64_t moves_pushed = 0;
    std::uint64_t nulls_pushed = 0;
    std::uint64_t refreshes = 0;
    std::uint64_t ancestor_routes = 0;  // bucket or mirror changes updated from an ancestor
    std::uint64_t position_updates = 0;
    std::uint64_t relation_updates = 0;
    std::uint64_t evaluations = 0;
};

struct NnueState {
    std::vector<AccumulatorEntry> stack;
    // A move's instances through its two squares, before and after it.
    std::array<RelationInstance, kInstanceCapacity> before{}, after{};
    std::vector<RefreshCacheEntry> cache;
    std::vector<RelationInstance> scratch;
    std::size_t top = 0;
    std::shared_ptr<const NnueNetwork> network;  // the network the cache was built for
    NnueStats stats;
    NnueBoardState current;
    SimdPath simd;

    explicit NnueState(SimdPath path = best_simd_path());
    NnueState(const NnueState&) = delete;
    NnueState& operator=(const NnueState&) = delete;
};

// Prepares `state` for a search from a 90-byte engine board (engine codes, 0xFF empty).
// Changing the network empties the refresh cache; a null network is refused.
std::expected<void, std::string> nnue_reset_state(NnueState& state, std::shared_ptr<const NnueNetwork> network,
                                                  std::span<const std::uint8_t, kSquares> board,
                                                  int side_to_move) noexcept;

enum class ResetOutcome : std::uint8_t { Ready, NoNetwork };
// The thread-level reset: evaluates with the user network when there is one, else the
// built-in one; with neither, drops the state and reports NoNetwork. Creates the state on
// first use.
std::expected<ResetOutcome, std::string> nnue_reset_root(std::unique_ptr<NnueState>& state,
                                                         const std::shared_ptr<const NnueNetwork>& user,
                                                         const std::shared_ptr<const NnueNetwork>& builtin,
                                                         std::span<const std::uint8_t, kSquares> board,
                                                         int side_to_move) noexcept;

// Called right after the board makes a move (engine squares) or a null move, and when it
// is unmade. Overflow past 135 moves and popping at the root end the program.
void nnue_push_move(NnueState& state, std::uint8_t from, std::uint8_t to) noexcept;
void nnue_push_null(NnueState& state) noexcept;
void nnue_pop_move(NnueState& state) noexcept;

std::expected<BucketChoice, std::string> general_bucket(const NnueBoardState& board, int colour) noexcept;

// Brings the node's base entry up to date and returns it.
std::expected<const AccumulatorEntry*, std::string> nnue_update(NnueState& state) noexcept;

// Updates and runs the forward pass over the packed weights; the score is not clamped.
std::expected<std::int32_t, std::string> nnue_evaluate(NnueState& state) noexcept;

// The network-facing part of the search's static evaluation: the material evaluation
// without a network, the full evaluation without incremental state, else the incremental
// one; NNUE scores clamped to +-kNnueScoreLimit. On an error the caller keeps the text,
// stops its search and scores the node 0.
std::expected<std::int32_t, std::string> nnue_static_evaluation(const NnueNetwork* network, NnueState* state,
                                                                std::span<const std::uint8_t, kSquares> board,
                                                                int side_to_move) noexcept;

// Marks s, every square within two rows and two files of it, and the first two occupied
// squares along each orthogonal ray: the pieces whose relations may change with s.
void mark_affected_squares(const CatBoard& board, std::uint8_t s, std::array<std::uint64_t, 2>& mask) noexcept;

// Subtracts the features of instances only in old_list and adds those only in new_list
// (both sorted) for one colour; returns the number of feature updates.
std::size_t apply_relation_diff(const NnueNetwork& net, int colour, bool mirror,
                                std::span<const RelationInstance> old_list, std::span<const RelationInstance> new_list,
                                std::int16_t* acc, std::int32_t* psqt, SimdPath path) noexcept;

// Brings one colour's accumulator to `board` through the cache entry and writes it into
// the stack entry.
std::expected<void, std::string> refresh_accumulator(const NnueNetwork& net, const CatBoard& board, BucketChoice bucket,
                                                     RefreshCacheEntry& cache, std::vector<RelationInstance>& scratch,
                                                     AccumulatorEntry& entry, int colour, NnueStats& stats,
                                                     SimdPath path) noexcept;

}  // namespace modelrt
