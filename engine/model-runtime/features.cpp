/*
 * Defines which piece placements and piece-to-piece relations are network features, numbers them,
 * and finds the ones present on a board. build_feature_catalogues fixes the numbering from rule
 * functions. Relations are then found in two ways that must agree: extract_features tests every
 * pair on an oriented board, while the instance functions use occupancy bits and compile-time
 * tables to list them for a whole board or just around a square. Instances stay on absolute
 * squares and are turned into a perspective's feature numbers only by instance_feature. A change
 * to a movement rule therefore has to reach both ways.
 */
#include "model-runtime/features.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <emmintrin.h>

#include "model-runtime/nnue.hpp"

namespace modelrt {

namespace {

constexpr int kRow(std::uint8_t s) { return s / 9; }
constexpr int kFile(std::uint8_t s) { return s % 9; }
constexpr int sgn(int v) { return (v > 0) - (v < 0); }

// d counts rows from the piece's own home edge, so one set of rules serves both sides. Side 0 has
// no general on file 5 because general_bucket_of asks for the mirrored view when the own general
// stands there; side 1 keeps all nine palace squares.
bool position_allowed(int code, int sq) {
    const int side = code / 7, kind = code % 7;
    const int row = sq / 9, file = sq % 9;
    const int d = side == 0 ? row : 9 - row;
    switch (kind) {
        case kRook:
        case kCannon:
        case kHorse: return true;
        case kAdvisor: return ((d == 0 || d == 2) && (file == 3 || file == 5)) || (d == 1 && file == 4);
        case kSoldier: return d >= 5 || ((d == 3 || d == 4) && file % 2 == 0);
        case kElephant:
            return ((d == 0 || d == 4) && (file == 2 || file == 6)) ||
                   (d == 2 && (file == 0 || file == 4 || file == 8));
        case kGeneral: return d <= 2 && file >= 3 && file <= 5 && !(side == 0 && file == 5);
    }
    return false;
}

// Decides which ordered pairs of codes get relation features, with a as the acting piece. The
// rules are not symmetric: a side 0 general never acts, a side 1 general does. Adding or dropping
// one pair shifts the number of every relation after it, and the weights are looked up by that
// number.
bool pair_considered(int a, int b) {
    const int ka = a % 7, kb = b % 7;
    const int side_a = a / 7;
    const bool same = side_a == b / 7;
    auto any_of = [kb](std::initializer_list<int> ks) { return std::find(ks.begin(), ks.end(), kb) != ks.end(); };
    switch (ka) {
        case kRook:
        case kCannon:
        case kHorse: return same || kb != kGeneral;
        case kAdvisor:
            return same ? (any_of({kRook, kAdvisor, kCannon, kHorse}) || (kb == kGeneral && side_a == 1))
                        : any_of({kRook, kCannon, kSoldier, kHorse});
        case kSoldier:
            return same ? any_of({kCannon, kSoldier, kHorse, kElephant})
                        : any_of({kAdvisor, kCannon, kSoldier, kHorse, kElephant});
        case kElephant: return same ? kb != kAdvisor : any_of({kRook, kCannon, kSoldier, kHorse});
        case kGeneral:
            if (side_a != 1) return false;
            return same ? any_of({kAdvisor, kCannon, kHorse, kElephant}) : any_of({kCannon, kSoldier, kHorse});
    }
    return false;
}

// Drops one direction of relations that would otherwise be counted twice. Two rooks on 10 and 40
// see each other, so only 40 to 10 is numbered. Horses keep both directions because each has its
// own leg.
bool tie_allowed(int a, int sa, int b, int sb) {
    if (sa > sb) return true;
    const int ka = a % 7, kb = b % 7;
    if (ka != kb) return true;
    if (ka == kHorse) return true;
    // Soldiers are mutual only side by side on a row when on the same side, or face to face on a
    // file when opposed; other soldier relations run one way and are kept.
    if (ka == kSoldier) return (a / 7 == b / 7) ? kRow(sa) != kRow(sb) : kFile(sa) != kFile(sb);
    return false;
}

constexpr int iabs(int v) { return v < 0 ? -v : v; }

// Pure geometry on an empty board: blockers, legs and eyes are left to relation_active. A cannon
// needs distance 2 or more because a screen must fit between.
constexpr bool reaches(std::uint8_t a, std::uint8_t sa, std::uint8_t sb) {
    if (sa == sb) return false;
    const int side = a / 7, kind = a % 7;
    const int r1 = kRow(sa), f1 = kFile(sa), r2 = kRow(sb), f2 = kFile(sb);
    const int dr = r2 - r1, df = f2 - f1;
    const int adr = iabs(dr), adf = iabs(df);
    // Tests the target square: below 27 means rows 0 to 2, above 62 means rows 7 to 9.
    const bool palace_rows = side == 0 ? sb < 27 : sb > 62;
    switch (kind) {
        case kRook: return dr == 0 || df == 0;
        case kCannon: return (dr == 0 || df == 0) && adr + adf >= 2;
        case kHorse: return (adf == 1 && adr == 2) || (adf == 2 && adr == 1);
        case kAdvisor: return adf == 1 && adr == 1 && f2 >= 3 && f2 <= 5 && palace_rows;
        case kElephant: return adf == 2 && adr == 2 && (r1 <= 4) == (r2 <= 4);
        case kSoldier: {
            if (df == 0 && dr == (side == 0 ? 1 : -1)) return true;
            // Sideways steps open up only past the middle: from row 5 for side 0, from row 4
            // downward for side 1.
            const bool crossed = side == 0 ? r1 >= 5 : r1 <= 4;
            return crossed && dr == 0 && adf == 1;
        }
        case kGeneral: return adr + adf == 1 && f2 >= 3 && f2 <= 5 && palace_rows;
    }
    return false;
}

// Pieces strictly between two squares on one row or file.
int pieces_between(const CatBoard& board, std::uint8_t sa, std::uint8_t sb) {
    const int dr = sgn(kRow(sb) - kRow(sa)), df = sgn(kFile(sb) - kFile(sa));
    // The squares must share a row or a file, otherwise the walk can miss sb and leave the board.
    // From 10 to 37 the step is 9 and squares 19 and 28 are looked at.
    const int step = dr * 9 + df;
    int n = 0;
    for (int s = sa + step; s != sb; s += step) n += board[s] != kCatEmpty;
    return n;
}

}  // namespace

bool in_reach(std::uint8_t a, std::uint8_t sa, std::uint8_t sb) { return reaches(a, sa, sb); }

// Expects an occupied sa and an sb already known to be in reach; it checks only what the other
// pieces on the board decide.
bool relation_active(const CatBoard& board, std::uint8_t sa, std::uint8_t sb) {
    const int kind = board[sa] % 7;
    const int r1 = kRow(sa), f1 = kFile(sa), r2 = kRow(sb), f2 = kFile(sb);
    switch (kind) {
        case kRook: return pieces_between(board, sa, sb) == 0;
        case kCannon: return pieces_between(board, sa, sb) == 1;
        case kHorse: {
            const int dr = r2 - r1, df = f2 - f1;
            // The leg is the square beside the horse along the longer part of the jump. From 40
            // (row 4, file 4) to 21 (row 2, file 3) it is row 3, file 4, square 31.
            const int lr = std::abs(dr) == 2 ? r1 + sgn(dr) : r1;
            const int lf = std::abs(df) == 2 ? f1 + sgn(df) : f1;
            if (lr < 0 || lr > 9 || lf < 0 || lf > 8) {
                std::fprintf(stderr, "[nnue] leg inside board\n");
                std::abort();
            }
            return board[lr * 9 + lf] == kCatEmpty;
        }
        case kElephant: return board[((r1 + r2) / 2) * 9 + (f1 + f2) / 2] == kCatEmpty;
        default: return true;
    }
}

// Numbers follow loop order: code then square for placements, then a, sa, b, sb for relations.
// That order is part of the network's meaning, since these numbers select the weight rows.
// Placements come first because the relation loops use them to skip squares a piece cannot stand
// on.
CatalogueSizes build_feature_catalogues(std::span<std::uint16_t> relation, std::span<std::uint16_t> position) noexcept {
    CatalogueSizes sizes;
    std::fill(position.begin(), position.end(), kNoFeature);
    std::fill(relation.begin(), relation.end(), kNoFeature);
    for (int c = 0; c < int(kCodes); ++c)
        for (int s = 0; s < int(kSquares); ++s)
            if (position_allowed(c, s)) position[c * kSquares + s] = std::uint16_t(sizes.position++);

    for (int a = 0; a < int(kCodes); ++a)
        for (int sa = 0; sa < int(kSquares); ++sa) {
            if (position[a * kSquares + sa] == kNoFeature) continue;
            for (int b = 0; b < int(kCodes); ++b) {
                if (!pair_considered(a, b)) continue;
                for (int sb = 0; sb < int(kSquares); ++sb) {
                    if (sb == sa || position[b * kSquares + sb] == kNoFeature) continue;
                    if (!in_reach(std::uint8_t(a), std::uint8_t(sa), std::uint8_t(sb))) continue;
                    // Checked last, once both placements and the reach are known to be valid.
                    if (!tie_allowed(a, sa, b, sb)) continue;
                    // Counting goes on past 0xFFFE so that a wrong rule shows as a wrong size.
                    if (sizes.relation < kNoFeature)
                        relation[relation_index(a, sa, b, sb)] = std::uint16_t(sizes.relation);
                    ++sizes.relation;
                }
            }
        }
    // Both totals are returned so that the caller can compare them with the sizes it expects.
    return sizes;
}

namespace {

// Occupied squares of a board, bit s for square s.
using Bits = unsigned __int128;

Bits occupancy(const CatBoard& board) noexcept {
    const __m128i empty = _mm_set1_epi8(char(kCatEmpty));
    // The comparison marks empty bytes, so the mask is inverted and cut to 16 bits. The load is
    // unaligned, as offsets such as 74 need.
    auto occupied16 = [&](std::size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(board.data() + at));
        return std::uint64_t(~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, empty))) & 0xFFFF);
    };
    const std::uint64_t lo = occupied16(0) | occupied16(16) << 16 | occupied16(32) << 32 | occupied16(48) << 48;
    // Squares 64..89: 16 from 64, then 10 from the last 16 bytes (74..89).
    const std::uint64_t hi = occupied16(64) | (occupied16(74) >> 6) << 16;
    // Bits 90 and up stay clear, which lets loops over the set bits use them as square numbers
    // without a range check.
    return Bits(hi) << 64 | lo;
}

// Ray directions: +file, -file, +row, -row; the opposite of d is d ^ 1. Along the even
// ones square numbers grow.
constexpr int kDirs[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};

// The starting square is not part of its own rays, so a piece never finds itself.
constexpr std::array<std::array<Bits, 4>, kSquares> kRays = [] {
    std::array<std::array<Bits, 4>, kSquares> t{};
    for (int s = 0; s < int(kSquares); ++s)
        for (int d = 0; d < 4; ++d)
            for (int r = s / 9 + kDirs[d][0], f = s % 9 + kDirs[d][1]; r >= 0 && r <= 9 && f >= 0 && f <= 8;
                 r += kDirs[d][0], f += kDirs[d][1])
                t[s][d] |= Bits(1) << (r * 9 + f);
    return t;
}();

// The nearest occupied square of `bits` from the ray's start.
inline int nearest(Bits bits, int d) noexcept {
    const std::uint64_t lo = std::uint64_t(bits), hi = std::uint64_t(bits >> 64);
    // Squares grow along even directions, so the nearest piece is the lowest bit; along odd ones
    // it is the highest. bits must not be zero, since counting zeros of 0 is undefined; ray_pieces
    // checks that first.
    if (d % 2 == 0) return lo ? __builtin_ctzll(lo) : 64 + __builtin_ctzll(hi);
    return hi ? 127 - __builtin_clzll(hi) : 63 - __builtin_clzll(lo);
}

// The first two pieces along ray d from s, -1 where there are fewer.
inline void ray_pieces(Bits occ, int s, int d, int out[2]) noexcept {
    Bits m = occ & kRays[s][d];
    out[0] = out[1] = -1;
    if (!m) return;
    out[0] = nearest(m, d);
    // With the nearest piece removed, the same search yields the one behind it.
    m &= ~(Bits(1) << out[0]);
    if (m) out[1] = nearest(m, d);
}

// Kinds by code, kCatEmpty giving a kind no piece has.
constexpr std::array<std::uint8_t, kCodes + 1> kKindOf = {0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6, 7};

// A step to a square (-1 off the board) and the square that must stay empty for it (a
// horse's leg, an elephant's eye; -1 when none).
struct Step {
    std::int8_t sq = -1, via = -1;
};
// Slots whose target falls off the board, or across the middle for an elephant, keep sq at -1, so
// readers test sq before using either field. diag and orth fill in sq only.
struct StepTables {
    std::array<std::array<Step, 8>, kSquares> horse_to{};    // a horse on s reaching sq over its leg
    std::array<std::array<Step, 8>, kSquares> horse_from{};  // a horse on sq reaching s over its leg
    std::array<std::array<Step, 4>, kSquares> elephant{};    // same half, either way round
    std::array<std::array<Step, 4>, kSquares> diag{};
    std::array<std::array<Step, 4>, kSquares> orth{};
};

constexpr StepTables make_step_tables() {
    constexpr int horse[8][2] = {{2, 1}, {2, -1}, {-2, 1}, {-2, -1}, {1, 2}, {-1, 2}, {1, -2}, {-1, -2}};
    constexpr int diag[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    auto at = [](int r, int f) { return r >= 0 && r <= 9 && f >= 0 && f <= 8 ? r * 9 + f : -1; };
    // Halving the component of size 2 gives one orthogonal step from the horse. From 40 with jump
    // (2, 1) the leg is 49 and the target 59.
    auto leg = [](int r, int f, int dr, int df) {
        return (dr == 2 || dr == -2) ? (r + dr / 2) * 9 + f : r * 9 + f + df / 2;
    };
    StepTables t{};
    for (int s = 0; s < int(kSquares); ++s) {
        const int r = s / 9, f = s % 9;
        for (int k = 0; k < 8; ++k) {
            const int dr = horse[k][0], df = horse[k][1];
            if (const int to = at(r + dr, f + df); to >= 0)
                t.horse_to[s][k] = {std::int8_t(to), std::int8_t(leg(r, f, dr, df))};
            // Here s is the target, so the origin is found by undoing the jump and the leg lies
            // beside that origin, not beside s. For s = 40 and jump (2, 1) the horse is on 21 and
            // its leg on 30.
            if (const int from = at(r - dr, f - df); from >= 0)
                t.horse_from[s][k] = {std::int8_t(from), std::int8_t(leg(r - dr, f - df, dr, df))};
        }
        for (int k = 0; k < 4; ++k) {
            const int dr = diag[k][0], df = diag[k][1];
            // The half test compares origin and target rows, because an elephant may not cross
            // between rows 4 and 5.
            if (const int to = at(r + 2 * dr, f + 2 * df); to >= 0 && (r <= 4) == (r + 2 * dr <= 4))
                t.elephant[s][k] = {std::int8_t(to), std::int8_t((r + dr) * 9 + f + df)};
            t.diag[s][k].sq = std::int8_t(at(r + dr, f + df));
            t.orth[s][k].sq = std::int8_t(at(r + kDirs[k][0], f + kDirs[k][1]));
        }
    }
    return t;
}
constexpr StepTables kSteps = make_step_tables();

// The same neighbours as masks, to visit only the occupied ones.
struct StepMasks {
    // Anding a mask with the occupancy leaves only neighbours that hold a piece. The masks know
    // nothing of kinds, legs or eyes, so users still test those.
    std::array<Bits, kSquares> horse_from{}, elephant{}, diag{}, orth{};
};
constexpr StepMasks make_step_masks() {
    StepMasks m{};
    for (std::size_t s = 0; s < kSquares; ++s) {
        for (const Step& st : kSteps.horse_from[s])
            if (st.sq >= 0) m.horse_from[s] |= Bits(1) << st.sq;
        for (const Step& st : kSteps.elephant[s])
            if (st.sq >= 0) m.elephant[s] |= Bits(1) << st.sq;
        for (const Step& st : kSteps.diag[s])
            if (st.sq >= 0) m.diag[s] |= Bits(1) << st.sq;
        for (const Step& st : kSteps.orth[s])
            if (st.sq >= 0) m.orth[s] |= Bits(1) << st.sq;
    }
    return m;
}
constexpr StepMasks kStepMasks = make_step_masks();

// The squares an advisor, soldier or general of each code reaches from each square
// (empty for the other kinds), so a step needs no reach test. Each moves at most one row and
// one file, so only those squares are tried: trying all 90 exceeds clang's constant-evaluation
// step limit.
constexpr std::array<std::array<Bits, kSquares>, kCodes> kStepReach = [] {
    std::array<std::array<Bits, kSquares>, kCodes> t{};
    for (int c = 0; c < int(kCodes); ++c) {
        const int kind = c % 7;
        if (kind != kAdvisor && kind != kSoldier && kind != kGeneral) continue;
        for (int sa = 0; sa < int(kSquares); ++sa)
            for (int r = kRow(std::uint8_t(sa)) - 1; r <= kRow(std::uint8_t(sa)) + 1; ++r)
                for (int f = kFile(std::uint8_t(sa)) - 1; f <= kFile(std::uint8_t(sa)) + 1; ++f) {
                    if (r < 0 || r > 9 || f < 0 || f > 8) continue;
                    const int sb = r * 9 + f;
                    // Going through reaches keeps palace limits and soldier direction in one
                    // place, shared with the catalogue rules.
                    if (reaches(std::uint8_t(c), std::uint8_t(sa), std::uint8_t(sb))) t[c][sa] |= Bits(1) << sb;
                }
    }
    return t;
}();

inline bool step_reaches(std::uint8_t code, int sa, int sb) noexcept { return (kStepReach[code][sa] >> sb) & 1; }

// bits must not be zero; the loops here end when their mask does.
inline int lowest_square(Bits bits) noexcept {
    const std::uint64_t lo = std::uint64_t(bits);
    return lo ? __builtin_ctzll(lo) : 64 + __builtin_ctzll(std::uint64_t(bits >> 64));
}

// The instances of the piece on sa, written from `out`; returns the new end. `rays`, when
// given, holds the first two pieces along each ray from sa.
RelationInstance* instances_of(const CatBoard& board, Bits occ, std::uint8_t sa, RelationInstance* out,
                               const int (*rays)[2] = nullptr) noexcept {
    // An empty square yields nothing and out comes back unchanged. Pairs that have no feature are
    // listed as well, because that depends on perspective and is settled later by the catalogue
    // lookup.
    const std::uint8_t a = board[sa];
    if (a == kCatEmpty) return out;
    const int kind = kKindOf[a];
    if (kind == kRook || kind == kCannon) {
        // A rook relates to the first piece on a ray, a cannon to the second, with the first as
        // its screen. A cannon on 36 with pieces on 38 and 41 relates to 41.
        const int want = kind == kRook ? 0 : 1;
        for (int d = 0; d < 4; ++d) {
            int own[2];
            const int* ray = rays ? rays[d] : own;
            // Rays are computed here only if the caller has none; instances_through passes its own
            // to avoid doing the work twice.
            if (!rays) ray_pieces(occ, sa, d, own);
            if (ray[want] >= 0) *out++ = make_instance(a, sa, board[ray[want]], std::uint8_t(ray[want]));
        }
        return out;
    }
    auto emit = [&](int sb) { *out++ = make_instance(a, sa, board[sb], std::uint8_t(sb)); };
    switch (kind) {
        case kHorse:
        case kElephant:
            // Reach is in the table; the leg or the eye must be empty.
            for (const Step& st : kind == kHorse ? std::span<const Step>(kSteps.horse_to[sa]) : kSteps.elephant[sa])
                if (st.sq >= 0 && board[st.sq] != kCatEmpty && board[st.via] == kCatEmpty) emit(st.sq);
            break;
        default:  // advisor, soldier, general: one step
            // m &= m - 1 clears the lowest set bit, so each occupied target is visited once.
            for (Bits m = occ & kStepReach[a][sa]; m; m &= m - 1) emit(lowest_square(m));
            break;
    }
    return out;
}

}  // namespace

// Adds to the end of out and leaves the order unsorted, unlike list_board_instances, which
// replaces the contents and sorts them.
void append_instances(const CatBoard& board, std::uint8_t sa, std::vector<RelationInstance>& out) noexcept {
    RelationInstance found[8];  // a horse has the most: 8
    RelationInstance* end = instances_of(board, occupancy(board), sa, found);
    out.insert(out.end(), found, end);
}

void list_board_instances(const CatBoard& board, std::vector<RelationInstance>& out) noexcept {
    // Gathered in a buffer for a full board (a horse has the most instances: 8) and copied
    // once: the refreshes of the search list whole boards.
    RelationInstance found[kSquares * 8];
    RelationInstance* end = found;
    const Bits occ = occupancy(board);
    for (Bits left = occ; left; left &= left - 1) end = instances_of(board, occ, std::uint8_t(lowest_square(left)), end);
    // Sorting gives lists a common order, which apply_relation_diff needs to compare an old list
    // with a new one.
    std::sort(found, end);
    out.assign(found, end);
}

namespace {

// Lists the relations that depend on what stands on s: those starting or ending there, those using
// it as a cannon's screen, and, when it is empty, those whose line, leg or eye passes over it.
// Comparing the lists taken before and after a change of s shows which relations it made or broke.
RelationInstance* instances_through(const CatBoard& board, Bits occ, std::uint8_t s, RelationInstance* out) noexcept {
    const bool occupied = board[s] != kCatEmpty;
    // A missing piece, -1, maps to 7, which equals no real kind, so the ray tests below need no
    // separate check.
    auto kind_at = [&board](int sq) { return sq < 0 ? 7 : int(kKindOf[board[sq]]); };
    auto emit = [&](int sa, int sb) {
        *out++ = make_instance(board[sa], std::uint8_t(sa), board[sb], std::uint8_t(sb));
    };

    // Lines: the first two pieces on each ray from s.
    int ray[4][2];
    for (int d = 0; d < 4; ++d) ray_pieces(occ, s, d, ray[d]);
    // A on s.
    if (occupied) out = instances_of(board, occ, s, out, ray);
    for (int d = 0; d < 4; ++d) {
        const int* near = ray[d];
        // d ^ 1 is the opposite direction, so near and far are the pieces on the two sides of s
        // along one line. The loop visits all four directions, so each side gets its turn as the
        // acting one.
        const int* far = ray[d ^ 1];
        if (occupied) {
            // B on s.
            if (kind_at(near[0]) == kRook) emit(near[0], s);
            // near[0] is the screen between this cannon and s.
            if (kind_at(near[1]) == kCannon) emit(near[1], s);
            // s as the screen.
            if (kind_at(near[0]) == kCannon && far[0] >= 0) emit(near[0], far[0]);
        } else {
            // s on a clear line, or on a cannon's line with one screen.
            if (far[0] < 0) continue;
            if (kind_at(near[0]) == kRook) emit(near[0], far[0]);
            // Two ways to have one screen across an empty s: here it is far[0], beyond s; on the
            // next line it is near[0], before s.
            if (kind_at(near[0]) == kCannon && far[1] >= 0) emit(near[0], far[1]);
            if (kind_at(near[1]) == kCannon) emit(near[1], far[0]);
        }
    }

    if (occupied) {
        // B on s, from a horse (free leg), an elephant (free eye), or a step of an
        // advisor, a soldier or a general.
        for (Bits m = occ & kStepMasks.horse_from[s]; m; m &= m - 1) {
            const int h = lowest_square(m);
            if (kKindOf[board[h]] != kHorse) continue;
            const int dr = kRow(s) - kRow(std::uint8_t(h)), df = kFile(s) - kFile(std::uint8_t(h));
            // The leg is beside the horse on h, not beside s, so a horse may reach s while s could
            // not reach it in return.
            const int leg = (dr == 2 || dr == -2) ? h + 9 * (dr / 2) : h + df / 2;
            if (board[leg] == kCatEmpty) emit(h, s);
        }
        for (Bits m = occ & kStepMasks.elephant[s]; m; m &= m - 1) {
            const int e = lowest_square(m);
            // The eye is halfway, so its number is the mean of the two: from 2 to 22 it is 12.
            if (kKindOf[board[e]] == kElephant && board[(e + s) / 2] == kCatEmpty) emit(e, s);
        }
        for (Bits m = occ & kStepMasks.diag[s]; m; m &= m - 1) {
            const int a = lowest_square(m);
            // The mask gives bare diagonal neighbours; step_reaches adds the palace limit for this
            // code.
            if (kKindOf[board[a]] == kAdvisor && step_reaches(board[a], a, s)) emit(a, s);
        }
        for (Bits m = occ & kStepMasks.orth[s]; m; m &= m - 1) {
            const int n = lowest_square(m);
            const int k = kKindOf[board[n]];
            // For a soldier the test also covers direction: it reaches s only from behind, or from
            // the side once across the middle.
            if ((k == kSoldier || k == kGeneral) && step_reaches(board[n], n, s)) emit(n, s);
        }
    } else {
        // s as a horse's leg or an elephant's eye.
        for (Bits m = occ & kStepMasks.orth[s]; m; m &= m - 1) {
            const int h = lowest_square(m);
            if (kKindOf[board[h]] != kHorse) continue;
            // Two jumps of a horse share one leg, so up to two targets can match. s itself is
            // known to be empty here, so the leg needs no further test.
            for (const Step& st : kSteps.horse_to[h])
                if (st.via == s && board[st.sq] != kCatEmpty) emit(h, st.sq);
        }
        for (Bits m = occ & kStepMasks.diag[s]; m; m &= m - 1) {
            const int e = lowest_square(m);
            // Only elephants have an eye, and it is a diagonal neighbour of theirs; one target at
            // most matches.
            if (kKindOf[board[e]] != kElephant) continue;
            for (const Step& st : kSteps.elephant[e])
                if (st.via == s && board[st.sq] != kCatEmpty) emit(e, st.sq);
        }
    }
    return out;
}

}  // namespace

RelationInstance* append_instances_through(const CatBoard& board, std::uint8_t s, RelationInstance* out) noexcept {
    return instances_through(board, occupancy(board), s, out);
}

// Both squares are examined on the same board. A relation that involves both, such as a rook on s1
// seeing a piece on s2, is written twice, and the result is unsorted, so a caller has to allow for
// repeats.
RelationInstance* append_instances_through(const CatBoard& board, std::uint8_t s1, std::uint8_t s2,
                                           RelationInstance* out) noexcept {
    const Bits occ = occupancy(board);
    return instances_through(board, occ, s2, instances_through(board, occ, s1, out));
}

// Orientation is applied at lookup, so one list of instances serves both colours and either mirror
// setting. The result is kNoFeature for relations the catalogue leaves out.
std::uint16_t instance_feature(const NnueNetwork& net, RelationInstance inst, int p, bool mirror) {
    return net.relation_catalogue[instance_index(inst, p, mirror)];
}

// The first nonzero entry decides. Counts are compared for every kind before any w is looked at,
// so an elephant count of -1 outweighs a rook count of 2. Zero means that all entries tie.
int balance_sign(const BalanceSums& sums) {
    static constexpr int order[6] = {kAdvisor, kElephant, kSoldier, kHorse, kCannon, kRook};
    for (int k : order)
        if (sums.cnt[k] != 0) return sums.cnt[k] > 0 ? 1 : -1;
    for (int k : order)
        if (sums.w[k] != 0) return sums.w[k] > 0 ? 1 : -1;
    return 0;
}

// Rebuilds the sums of one colour from the board instead of relying on sums kept up to date
// elsewhere.
int mirror_balance(const CatBoard& board, int colour) {
    BalanceSums sums;
    for (int s = 0; s < int(kSquares); ++s)
        if (board[s] != kCatEmpty && board[s] / 7 == colour)
            balance_update(sums, colour, std::uint8_t(board[s] % 7), std::uint8_t(s), 1);
    return balance_sign(sums);
}

std::expected<BucketChoice, std::string> general_bucket_of(int colour, std::uint8_t own_general,
                                                           std::uint8_t enemy_general,
                                                           const std::array<std::uint8_t, 7>& own_counts,
                                                           const BalanceSums& own_bal,
                                                           const BalanceSums& enemy_bal) noexcept {
    if (own_general >= kSquares) return std::unexpected("king outside palace");
    const int file = kFile(own_general);
    const int d = colour == 0 ? kRow(own_general) : 9 - kRow(own_general);
    if (d > 2 || file < 3 || file > 5) return std::unexpected("king outside palace");
    // Ranges from 0 to 23. One row up on the centre file with a rook but no cannon or horse gives
    // 8 + 4 + 2 = 14. Files 3 and 5 share a bucket, as mirroring tells them apart.
    const int bucket = 8 * d + 4 * (file == 4) + 2 * (own_counts[kRook] > 0) +
                       (own_counts[kCannon] + own_counts[kHorse] > 0);
    BucketChoice out;
    out.base = std::uint32_t(kPositionPlacements * bucket);
    if (file == 5) {
        out.mirror = true;
    } else if (file == 4) {
        // On the centre file the own general gives no preference, so the enemy general's file
        // decides, then the own balance, then the enemy's. A missing enemy general counts as
        // central, and a full tie leaves the view unmirrored.
        const int ef = enemy_general < kSquares ? kFile(enemy_general) : 4;
        if (ef == 5) {
            out.mirror = true;
        } else if (ef == 4) {
            const int own = balance_sign(own_bal);
            out.mirror = own < 0 || (own == 0 && balance_sign(enemy_bal) < 0);
        }
    }
    return out;
}

std::expected<CatPosition, std::string> convert_engine_board(std::span<const std::uint8_t, kSquares> board) noexcept {
    CatPosition pos;
    pos.board.fill(kCatEmpty);
    for (std::size_t j = 0; j < kSquares; ++j) {
        const std::uint8_t v = board[j];
        if (v == kEngineEmpty) continue;
        if (v >= kCodes) return std::unexpected("invalid board encoding");
        const std::uint8_t code = catalogue_code(v);
        const std::uint8_t s = catalogue_square(std::uint8_t(j));
        pos.board[s] = code;
        pos.counts[code / 7][code % 7]++;
        if (code % 7 == kGeneral) pos.general[code / 7] = s;
    }
    // The limit of two rooks also keeps choose_layer_stack in range: 4 * 2 + 3 = 11 stays below
    // the stacks for unequal counts. The single general makes pos.general well defined.
    for (const auto& c : pos.counts)
        if (c[kGeneral] != 1 || c[kRook] > 2 || c[kCannon] > 2 || c[kHorse] > 2)
            return std::unexpected("invalid NNUE piece counts");
    return pos;
}

std::expected<FullFeatures, std::string> extract_features(const NnueNetwork& net,
                                                          std::span<const std::uint8_t, kSquares> board,
                                                          int side_to_move) noexcept {
    for (std::uint8_t v : board)
        if (v != kEngineEmpty && v >= kCodes) return std::unexpected("invalid board encoding");
    // The side is used below as an array index, so anything but 0 or 1 has to be refused first.
    if (side_to_move != 0 && side_to_move != 1) return std::unexpected("invalid board encoding");
    auto pos = convert_engine_board(board);
    if (!pos) return std::unexpected(pos.error());

    // Sums are gathered for both colours before the perspectives are built, since the mirror
    // choice of each may need the other's.
    std::array<BalanceSums, 2> bal;
    for (int s = 0; s < int(kSquares); ++s) {
        const std::uint8_t c = pos->board[s];
        if (c != kCatEmpty) balance_update(bal[c / 7], c / 7, std::uint8_t(c % 7), std::uint8_t(s), 1);
    }

    FullFeatures out;
    out.counts = pos->counts;
    for (int which = 0; which < 2; ++which) {
        PerspectiveFeatures& pf = which == 0 ? out.us : out.them;
        const int p = which == 0 ? side_to_move : 1 - side_to_move;
        pf.colour = p;
        auto bucket = general_bucket_of(p, pos->general[p], pos->general[1 - p], pos->counts[p], bal[p], bal[1 - p]);
        if (!bucket) return std::unexpected(bucket.error());
        pf.bucket = *bucket;

        // The board is rewritten from p's point of view, so that both perspectives can be looked
        // up in the same catalogues.
        CatBoard ob;
        ob.fill(kCatEmpty);
        for (int s = 0; s < int(kSquares); ++s)
            if (pos->board[s] != kCatEmpty)
                ob[orient_square(std::uint8_t(s), p, bucket->mirror)] = relative_code(pos->board[s], p);

        for (int s = 0; s < int(kSquares); ++s) {
            if (ob[s] == kCatEmpty) continue;
            const std::uint16_t pc = net.position_catalogue[ob[s] * kSquares + s];
            // Refuses a piece on a square its kind cannot occupy, such as an advisor outside the
            // palace.
            if (pc == kNoFeature) return std::unexpected("piece outside NNUE feature domain");
            // Only placement features depend on the bucket; relation features are added below
            // without its base.
            pf.position_features.push_back(bucket->base + pc);
        }
        for (int sa = 0; sa < int(kSquares); ++sa) {
            if (ob[sa] == kCatEmpty) continue;
            for (int sb = 0; sb < int(kSquares); ++sb) {
                if (sb == sa || ob[sb] == kCatEmpty) continue;
                const std::uint16_t g = net.relation_catalogue[relation_index(ob[sa], sa, ob[sb], sb)];
                // The catalogue test must come first: a number exists only for pairs in reach,
                // which relation_active relies on when it walks a line or looks for a leg.
                if (g == kNoFeature || !relation_active(ob, std::uint8_t(sa), std::uint8_t(sb))) continue;
                pf.relation_features.push_back(g);
            }
        }

        // Sums run in 32 bits and are narrowed once at the end, which gives the same low 16 bits
        // as wrapping at each addition, in whatever order the features come. PSQT sums are
        // unsigned so that overflow wraps.
        std::array<std::int32_t, kHalfDims> acc;
        for (std::size_t i = 0; i < kHalfDims; ++i) acc[i] = net.biases[i];
        std::array<std::uint32_t, kPsqtBuckets> psqt{};
        auto add = [&](const std::int8_t* w, const std::int32_t* ps) {
            for (std::size_t i = 0; i < kHalfDims; ++i) acc[i] += w[i];
            for (std::size_t k = 0; k < kPsqtBuckets; ++k) psqt[k] += std::uint32_t(ps[k]);
        };
        for (std::uint32_t f : pf.position_features)
            add(net.position_weights.data() + std::size_t(f) * kHalfDims,
                net.position_psqt.data() + std::size_t(f) * kPsqtBuckets);
        for (std::uint32_t g : pf.relation_features)
            add(net.relation_weights.data() + std::size_t(g) * kHalfDims,
                net.relation_psqt.data() + std::size_t(g) * kPsqtBuckets);
        for (std::size_t i = 0; i < kHalfDims; ++i) pf.acc[i] = static_cast<std::int16_t>(acc[i]);
        for (std::size_t k = 0; k < kPsqtBuckets; ++k) pf.psqt[k] = static_cast<std::int32_t>(psqt[k]);
    }
    return out;
}

}  // namespace modelrt
