// The NNUE feature set: catalogues, orientation, general buckets and mirror balance, the
// geometric relations between pieces, and the full (slow) computation of both
// accumulators from a board. The incremental path (accumulator.hpp) must reproduce the
// accumulators computed here exactly.
//
// Catalogue terms: kinds 0 rook, 1 advisor, 2 cannon, 3 soldier, 4 horse, 5 elephant,
// 6 general; code = side * 7 + kind; square = row * 9 + file with row 0 the back rank of
// colour 0 (Red). Engine squares (row 0 = Black's back rank) convert with
// catalogue_square, which is its own inverse.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "model-runtime/nnue_format.hpp"

namespace modelrt {

struct NnueNetwork;

enum CatKind : std::uint8_t {
    kRook = 0,
    kAdvisor = 1,
    kCannon = 2,
    kSoldier = 3,
    kHorse = 4,
    kElephant = 5,
    kGeneral = 6
};

inline constexpr std::uint8_t kCatEmpty = 14;
inline constexpr std::uint8_t kEngineEmpty = 0xFF;
inline constexpr std::uint8_t kNoSquare = 0xFF;
// Engine kind order general, advisor, elephant, horse, rook, cannon, soldier.
inline constexpr std::array<std::uint8_t, 7> kCatalogueKindOfEngine = {6, 1, 5, 4, 0, 2, 3};
inline constexpr std::array<std::uint8_t, 7> kEngineKindOfCatalogue = {4, 1, 5, 6, 3, 2, 0};

inline constexpr std::uint8_t catalogue_square(std::uint8_t sq) { return std::uint8_t(9 * (9 - sq / 9) + sq % 9); }
inline constexpr std::uint8_t catalogue_code(std::uint8_t engine_code) {
    return engine_code == kEngineEmpty ? kCatEmpty
                                       : std::uint8_t((engine_code / 7) * 7 + kCatalogueKindOfEngine[engine_code % 7]);
}
inline constexpr std::uint8_t orient_square(std::uint8_t sq, int perspective, bool mirror) {
    const int row = perspective == 0 ? sq / 9 : 9 - sq / 9;
    const int file = mirror ? 8 - sq % 9 : sq % 9;
    return std::uint8_t(row * 9 + file);
}
inline constexpr std::uint8_t relative_code(std::uint8_t code, int perspective) {
    return std::uint8_t(((code / 7) == perspective ? 0 : 7) + code % 7);
}
inline constexpr std::size_t relation_index(std::size_t a, std::size_t sa, std::size_t b, std::size_t sb) {
    return ((a * kSquares + sa) * kCodes + b) * kSquares + sb;
}

// orient_square and relative_code as tables: the incremental path looks them up for every
// feature it touches.
struct OrientTables {
    std::array<std::array<std::array<std::uint8_t, kSquares>, 2>, 2> square{};  // [perspective][mirror][sq]
    std::array<std::array<std::uint8_t, kCodes>, 2> code{};                     // [perspective][code]
};
inline constexpr OrientTables kOrient = [] {
    OrientTables t{};
    for (int p = 0; p < 2; ++p) {
        for (int m = 0; m < 2; ++m)
            for (int s = 0; s < int(kSquares); ++s) t.square[p][m][s] = orient_square(std::uint8_t(s), p, m != 0);
        for (int c = 0; c < int(kCodes); ++c) t.code[p][c] = relative_code(std::uint8_t(c), p);
    }
    return t;
}();
// Index of a piece in the position catalogue for one perspective.
inline std::size_t position_index(std::uint8_t code, std::uint8_t sq, int perspective, bool mirror) {
    return std::size_t(kOrient.code[perspective][code]) * kSquares + kOrient.square[perspective][mirror][sq];
}

// 90 catalogue codes in absolute catalogue squares, kCatEmpty where empty.
using CatBoard = std::array<std::uint8_t, kSquares>;

struct CatalogueSizes {
    std::size_t position = 0;
    std::size_t relation = 0;
};
// Fills both tables (kNoFeature where no feature) in the enumeration order of the feature
// set and returns how many entries each got.
CatalogueSizes build_feature_catalogues(std::span<std::uint16_t> relation, std::span<std::uint16_t> position) noexcept;

// Whether B at sb is in the reach of A (code a at sa); any consistent orientation.
bool in_reach(std::uint8_t a, std::uint8_t sa, std::uint8_t sb);
// Whether a pair in reach is active on the board (clear line, one screen, free leg/eye).
bool relation_active(const CatBoard& board, std::uint8_t sa, std::uint8_t sb);

// A geometrically active relation in absolute terms: codeA | sqA | codeB | sqB, 8 bits each.
using RelationInstance = std::uint32_t;
inline constexpr RelationInstance make_instance(std::uint8_t a, std::uint8_t sa, std::uint8_t b, std::uint8_t sb) {
    return RelationInstance(a) << 24 | RelationInstance(sa) << 16 | RelationInstance(b) << 8 | sb;
}
// Appends every active instance whose piece A stands on square sa (none when empty).
void append_instances(const CatBoard& board, std::uint8_t sa, std::vector<RelationInstance>& out) noexcept;
// Every active instance of the board, sorted.
void list_board_instances(const CatBoard& board, std::vector<RelationInstance>& out) noexcept;
// Writes from `out` every active instance that a change on square s can make or break: a
// piece A or B on s, s strictly between a rook's or a cannon's pair, a horse's leg or an
// elephant's eye on s. An instance may come twice. Returns the new end; at most
// kMaxInstancesThrough are written.
inline constexpr std::size_t kMaxInstancesThrough = 64;
RelationInstance* append_instances_through(const CatBoard& board, std::uint8_t s, RelationInstance* out) noexcept;
// The same for two squares in turn (at most 2 x kMaxInstancesThrough).
RelationInstance* append_instances_through(const CatBoard& board, std::uint8_t s1, std::uint8_t s2,
                                           RelationInstance* out) noexcept;
// Index of an instance in the relation catalogue for one perspective.
inline std::size_t instance_index(RelationInstance inst, int perspective, bool mirror) {
    const auto& sq = kOrient.square[perspective][mirror];
    const auto& cd = kOrient.code[perspective];
    return relation_index(cd[inst >> 24], sq[(inst >> 16) & 0xFF], cd[(inst >> 8) & 0xFF], sq[inst & 0xFF]);
}
// The relation feature of an instance for one perspective, or kNoFeature.
std::uint16_t instance_feature(const NnueNetwork& net, RelationInstance inst, int perspective, bool mirror);

// Mirror-balance sums of one colour, kept per catalogue kind (general unused).
struct BalanceSums {
    std::array<std::int32_t, 6> cnt{};
    std::array<std::int32_t, 6> w{};
};
// Adds (sign +1) or removes (sign -1) one piece's contribution. Inline: every move of the
// search lifts and places pieces through it.
inline void balance_update(BalanceSums& sums, int colour, std::uint8_t kind, std::uint8_t sq, int sign) {
    if (kind == kGeneral) return;
    const int file = sq % 9;
    if (file == 4) return;
    const int d = (file <= 3 ? 1 : -1) * sign;
    const int a = colour == 0 ? sq / 9 : 9 - sq / 9;
    sums.cnt[kind] += d;
    sums.w[kind] += d * (10 * (3 - (file < 8 - file ? file : 8 - file)) + a);
}
// +1, -1 or 0: the sign of the first non-zero sum in the fixed kind order.
int balance_sign(const BalanceSums& sums);
int mirror_balance(const CatBoard& board, int colour);

struct BucketChoice {
    std::uint32_t base = 0;  // 689 x bucket
    bool mirror = false;
};
// The bucket and mirror flag of one perspective. own_counts are the perspective colour's
// piece counts by catalogue kind; the balances are read only when both generals stand on
// file 4.
std::expected<BucketChoice, std::string> general_bucket_of(int colour, std::uint8_t own_general,
                                                           std::uint8_t enemy_general,
                                                           const std::array<std::uint8_t, 7>& own_counts,
                                                           const BalanceSums& own_bal,
                                                           const BalanceSums& enemy_bal) noexcept;

struct PerspectiveFeatures {
    int colour = 0;
    BucketChoice bucket;
    std::vector<std::uint32_t> position_features;
    std::vector<std::uint32_t> relation_features;
    alignas(32) std::array<std::int16_t, kHalfDims> acc{};
    std::array<std::int32_t, kPsqtBuckets> psqt{};
};

struct FullFeatures {
    PerspectiveFeatures us;  // side to move
    PerspectiveFeatures them;
    std::array<std::array<std::uint8_t, 7>, 2> counts{};  // per colour, catalogue kinds
};

// The full computation from a 90-byte engine board (engine codes, 0xFF empty).
std::expected<FullFeatures, std::string> extract_features(const NnueNetwork& net,
                                                          std::span<const std::uint8_t, kSquares> board,
                                                          int side_to_move) noexcept;

// Board validation shared by the full path and the root reset: converts to catalogue
// terms, counts pieces and finds the generals.
struct CatPosition {
    CatBoard board{};
    std::array<std::array<std::uint8_t, 7>, 2> counts{};
    std::array<std::uint8_t, 2> general{kNoSquare, kNoSquare};
};
std::expected<CatPosition, std::string> convert_engine_board(std::span<const std::uint8_t, kSquares> board) noexcept;

}  // namespace modelrt
