/*
 * Checks how a board becomes network input: feature catalogues, bucket and mirror choice, relation
 * activity, refused boards and accumulator sums. Most tests start from a FEN string, which becomes
 * a mailbox and goes through extraction with one shared test network; the two helpers below return
 * either the features or the error text. Relation tests work on catalogue boards, whose codes and
 * squares differ from engine ones and have to be converted first. The randomized test compares
 * three ways of listing relation instances, and depends on the lists being sorted before they are
 * subtracted.
 */
#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model-runtime/features.hpp"
#include "model-runtime/nnue.hpp"
#include "test_support.hpp"

namespace modelrt {
namespace {

using testing::kStartFen;
using testing::mailbox_from_fen;
using testing::test_network;

// A failed extraction is recorded as a non-fatal failure with the FEN and the message, and an
// empty FullFeatures comes back, so a table loop carries on with its other cases.
FullFeatures features_of(std::string_view fen, int side = 0) {
    auto f = extract_features(*test_network(), mailbox_from_fen(fen), side);
    EXPECT_TRUE(f) << fen << ": " << (f ? "" : f.error());
    return f ? std::move(*f) : FullFeatures{};
}

// Success becomes the string "ok", so a board that is wrongly accepted shows up as a plain string
// mismatch.
std::string error_of(std::string_view fen, int side = 0) {
    auto f = extract_features(*test_network(), mailbox_from_fen(fen), side);
    return f ? "ok" : f.error();
}

// Row 0 is the first rank of the FEN, black's back rank, so sq(9, 0) = 81 is the left corner on
// red's side.
constexpr std::uint8_t sq(int row, int file) { return std::uint8_t(row * 9 + file); }
// Engine codes: a black piece is its red counterpart plus 7, as in 4 and 11 for the rooks. The
// bare 13 used further down is the black soldier.
constexpr std::uint8_t kRedRook = 4, kRedHorse = 3, kRedCannon = 5, kBlackRook = 11, kBlackHorse = 10,
                       kBlackCannon = 12;

// How often the relation from (a, sa) to (b, sb) (engine codes and squares) is active for
// the perspective.
int relation_count(const PerspectiveFeatures& pf, std::uint8_t a, std::uint8_t sa, std::uint8_t b, std::uint8_t sb) {
    const RelationInstance inst = make_instance(catalogue_code(a), catalogue_square(sa), catalogue_code(b),
                                                catalogue_square(sb));
    // The index depends on colour and mirroring, so it has to be looked up with the same pair the
    // perspective was extracted with; otherwise the count below would search for the wrong number.
    const std::uint16_t g = instance_feature(*test_network(), inst, pf.colour, pf.bucket.mirror);
    // A pair without a catalogue entry counts as zero, so a zero result does not tell "no such
    // feature" from "feature inactive".
    if (g == kNoFeature) return 0;
    return int(std::count(pf.relation_features.begin(), pf.relation_features.end(), g));
}

TEST(NnueFeatures, CatalogueSizes) {
    std::vector<std::uint16_t> rel(kRelationCatalogueLen), pos(kPositionCatalogueLen);
    const CatalogueSizes s = build_feature_catalogues(rel, pos);
    EXPECT_EQ(s.position, 689u);
    EXPECT_EQ(s.relation, 45'547u);
    // The catalogue is indexed by code * 90 + square, and the first seven blocks are the own
    // pieces. Their sum is 3 * 90 for rook, horse and cannon, 5 advisor, 7 elephant and 55 soldier
    // squares, and 6 for the general: 343.
    const auto own = std::count_if(pos.begin(), pos.begin() + 7 * 90, [](auto v) { return v != kNoFeature; });
    EXPECT_EQ(own, 343);
    EXPECT_EQ(pos[6 * 90 + 5], kNoFeature);  // own general never on file 5
    // Only the own general is confined by mirroring. The enemy general keeps its nine palace
    // squares, which is why the other half holds 346 entries and the total is 689.
    EXPECT_NE(pos[13 * 90 + 9 * 9 + 5], kNoFeature);
    // Indices follow the enumeration order.
    EXPECT_EQ(pos[0], 0);
    // With 45'547 relations counted from 0, the last index is 45'546, and exactly one catalogue
    // slot may hold it.
    EXPECT_EQ(std::count_if(rel.begin(), rel.end(), [](auto v) { return v == 45'546; }), 1);
}

TEST(NnueFeatures, StartPositionBuckets) {
    const FullFeatures f = features_of(kStartFen);
    for (const PerspectiveFeatures* pf : {&f.us, &f.them}) {
        EXPECT_FALSE(pf->bucket.mirror);
        EXPECT_EQ(pf->bucket.base, 689u * 7);  // row 0, file 4, rooks, minors
        // One position feature per piece on the board, seen from either perspective.
        EXPECT_EQ(pf->position_features.size(), 32u);
    }
    EXPECT_EQ(f.us.colour, 0);
    const FullFeatures g = features_of(kStartFen, 1);
    EXPECT_EQ(g.us.colour, 1);
    // Changing the side to move swaps the two perspectives and must leave their sums untouched.
    EXPECT_EQ(g.us.acc, f.them.acc);
    EXPECT_EQ(g.us.psqt, f.them.psqt);
}

// Mirroring is settled in steps: the file of the own general, then that of the enemy general, then
// the own left-right balance, then the enemy's. A later step matters only when the earlier ones
// are undecided.
TEST(NnueFeatures, MirrorChoice) {
    struct Case {
        const char* fen;
        bool red_mirror;
        int red_bucket;
    };
    // Bucket numbers in these cases add up from parts: a general on file 4 gives 4 and on file 3
    // gives 0, one row up adds 8, and an own rook adds 2. A general on file 5 is mirrored to file
    // 3, hence bucket 0.
    const Case cases[] = {
        {"4k4/9/9/9/9/9/9/9/9/4K4", false, 4},
        {"5k3/9/9/9/9/9/9/9/9/4K4", true, 4},  // enemy general on file 5 decides
        {"3k5/9/9/9/9/9/9/9/9/4K4", false, 4},
        {"4k4/9/9/9/9/9/9/9/9/5K3", true, 0},  // own general on file 5
        {"4k4/9/9/9/9/9/9/9/9/3K5", false, 0},
        {"4k4/9/9/9/9/9/9/9/9/R3K4", false, 6},    // rook on the left: balance +1
        {"4k4/9/9/9/9/9/9/9/9/4K3R", true, 6},     // rook on the right: balance -1
        {"4k4/9/9/9/9/9/9/9/4K4/9", false, 12},    // general one row up
        {"r3k4/9/9/9/9/9/9/9/9/4K4", false, 4},    // own balance 0, enemy balance +1
        {"4k3r/9/9/9/9/9/9/9/9/4K4", true, 4},     // own balance 0, enemy balance -1
        {"4k4/9/9/9/9/9/9/9/9/R2AK3R", false, 6},  // advisors count before rooks
        {"4k4/9/9/9/9/9/9/9/9/R3KA2R", true, 6},
        {"4k4/9/9/9/9/9/9/9/9/R3K2R1", false, 6},  // equal counts, weights decide: a-file weighs more
    };
    for (const Case& c : cases) {
        const FullFeatures f = features_of(c.fen);
        EXPECT_EQ(f.us.bucket.mirror, c.red_mirror) << c.fen;
        // The base is the bucket number times the 689 positions, so bucket 6 starts at 4134.
        EXPECT_EQ(f.us.bucket.base, 689u * c.red_bucket) << c.fen;
    }
}

TEST(NnueFeatures, MirrorBalanceOnCatalogueBoards) {
    auto board = [](std::string_view fen) {
        CatBoard b;
        // Squares not filled from the mailbox must read as empty, since the loop copies occupied
        // squares only.
        b.fill(kCatEmpty);
        const auto m = mailbox_from_fen(fen);
        for (int s = 0; s < 90; ++s)
            if (m[s] != 0xFF) b[catalogue_square(std::uint8_t(s))] = catalogue_code(m[s]);
        return b;
    };
    EXPECT_EQ(mirror_balance(board(kStartFen), 0), 0);
    EXPECT_EQ(mirror_balance(board(kStartFen), 1), 0);
    EXPECT_EQ(mirror_balance(board("4k4/9/9/9/9/9/9/9/9/4K3R"), 0), -1);
    // The balance looks at the pieces of the given colour only, so red's lone rook leaves black's
    // at 0.
    EXPECT_EQ(mirror_balance(board("4k4/9/9/9/9/9/9/9/9/4K3R"), 1), 0);
    EXPECT_EQ(mirror_balance(board("4k4/9/9/9/9/9/9/9/9/R3K2R1"), 0), 1);
    // One rook on each side again, but here the edge file 8 outweighs file 1, the reverse of the
    // case before.
    EXPECT_EQ(mirror_balance(board("4k4/9/9/9/9/9/9/9/9/1R2K3R"), 0), -1);
    EXPECT_EQ(mirror_balance(board("4k4/9/9/9/9/9/9/9/4R4/4K4"), 0), 0);  // file 4 does not count
}

TEST(NnueFeatures, InvalidBoards) {
    struct Case {
        const char* fen;
        const char* message;
    };
    // The groups follow the order of the checks: piece counts, then the own general's palace, then
    // the squares each piece can stand on. A board with several faults reports the earliest one.
    const Case cases[] = {
        {"4k4/9/9/9/9/9/9/9/9/3KK4", "invalid NNUE piece counts"},
        {"4k4/9/9/9/9/9/9/9/9/RRR1K4", "invalid NNUE piece counts"},
        {"4k4/9/9/9/9/9/9/9/9/4K1CCC", "invalid NNUE piece counts"},
        {"9/9/9/9/9/9/9/9/9/4K4", "invalid NNUE piece counts"},
        {"4k4/9/9/9/9/9/4K4/9/9/4KK3", "invalid NNUE piece counts"},  // counts before the palace
        {"4k4/9/9/9/9/9/4K4/9/9/9", "king outside palace"},
        {"4k4/9/9/9/9/9/9/9/9/2K6", "king outside palace"},
        {"4k4/9/9/9/9/9/9/9/9/A3K4", "piece outside NNUE feature domain"},
        {"4k4/9/9/9/9/9/1P7/9/9/4K4", "piece outside NNUE feature domain"},
        {"4k4/9/9/9/9/9/9/9/B8/4K4", "piece outside NNUE feature domain"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.fen), c.message) << c.fen;
    // The side to move's perspective is checked first.
    EXPECT_EQ(error_of("9/9/9/9/9/9/9/9/4k4/4K4", 1), "king outside palace");
    EXPECT_EQ(error_of("9/9/9/9/9/9/9/9/4k4/4K4", 0), "piece outside NNUE feature domain");
    EXPECT_EQ(error_of("4k4/9/9/9/9/9/9/9/9/4K4", 2), "invalid board encoding");
    auto m = mailbox_from_fen("4k4/9/9/9/9/9/9/9/9/4K4");
    // Piece codes run from 0 to 13, so 14 is the first value that is neither a piece nor the empty
    // marker 0xFF.
    m[40] = 14;
    EXPECT_EQ(extract_features(*test_network(), m, 0).error(), "invalid board encoding");
}

TEST(NnueFeatures, RelationActivity) {
    // Rook and cannon two rows from a black cannon, one piece between.
    const FullFeatures rook = features_of("4k4/9/9/c8/p8/R8/9/9/9/4K4");
    // The soldier on row 4 blocks the rook's view of the cannon on row 3.
    EXPECT_EQ(relation_count(rook.us, kRedRook, sq(5, 0), kBlackCannon, sq(3, 0)), 0);
    EXPECT_EQ(relation_count(rook.us, kRedRook, sq(5, 0), 13, sq(4, 0)), 1);  // sees the soldier
    const FullFeatures cannon = features_of("4k4/9/9/r8/p8/C8/9/9/9/4K4");
    // The same geometry with a cannon gives the opposite result: it needs exactly one piece
    // between, so it reaches the rook behind the soldier but not the soldier itself.
    EXPECT_EQ(relation_count(cannon.us, kRedCannon, sq(5, 0), kBlackRook, sq(3, 0)), 1);
    EXPECT_EQ(relation_count(cannon.us, kRedCannon, sq(5, 0), 13, sq(4, 0)), 0);

    // Two rooks facing on an open file: one feature, not two.
    const FullFeatures rooks = features_of("r3k4/9/9/9/9/9/9/9/9/R3K4");
    // The test does not care which direction carries the feature, so both are added up and the sum
    // must be 1.
    for (const PerspectiveFeatures* pf : {&rooks.us, &rooks.them})
        EXPECT_EQ(relation_count(*pf, kRedRook, sq(9, 0), kBlackRook, sq(0, 0)) +
                      relation_count(*pf, kBlackRook, sq(0, 0), kRedRook, sq(9, 0)),
                  1);

    // Two horses a horse's move apart: one feature per horse whose leg is free.
    auto horses = [](const FullFeatures& f) {
        return relation_count(f.us, kRedHorse, sq(5, 2), kBlackHorse, sq(3, 3)) +
               relation_count(f.us, kBlackHorse, sq(3, 3), kRedHorse, sq(5, 2));
    };
    EXPECT_EQ(horses(features_of("4k4/9/9/3n5/9/2N6/9/9/9/4K4")), 2);
    // The red horse's leg is (4, 2) and the black horse's is (4, 3). A soldier on (4, 2) stops
    // just the red one; the next board blocks both.
    EXPECT_EQ(horses(features_of("4k4/9/9/3n5/2P6/2N6/9/9/9/4K4")), 1);
    EXPECT_EQ(horses(features_of("4k4/9/9/3n5/2PP5/2N6/9/9/9/4K4")), 0);
}

std::vector<RelationInstance> all_instances(const CatBoard& board) {
    std::vector<RelationInstance> out;
    for (std::size_t s = 0; s < kSquares; ++s) append_instances(board, std::uint8_t(s), out);
    // The order is part of the contract here: the comparisons, includes and set differences below
    // need sorted input.
    std::sort(out.begin(), out.end());
    return out;
}

// By the definition: every pair in reach whose relation is active.
std::vector<RelationInstance> instances_by_pairs(const CatBoard& board) {
    std::vector<RelationInstance> out;
    // Tries all 90 * 90 ordered pairs, which is slow but independent of the generators under test.
    // The emptiness tests come first because the reach test takes a piece code.
    for (std::uint8_t sa = 0; sa < kSquares; ++sa)
        for (std::uint8_t sb = 0; sb < kSquares; ++sb)
            if (board[sa] != kCatEmpty && board[sb] != kCatEmpty && in_reach(board[sa], sa, sb) &&
                relation_active(board, sa, sb))
                out.push_back(make_instance(board[sa], sa, board[sb], sb));
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<RelationInstance> instances_through(const CatBoard& board, std::uint8_t s1, std::uint8_t s2) {
    // Both calls write through raw pointers into one buffer, the second starting where the first
    // ended, so there must be room for two full lists.
    std::vector<RelationInstance> out(2 * kMaxInstancesThrough);
    RelationInstance* mid = append_instances_through(board, s1, out.data());
    EXPECT_LE(std::size_t(mid - out.data()), kMaxInstancesThrough);
    RelationInstance* end = append_instances_through(board, s2, mid);
    EXPECT_LE(std::size_t(end - mid), kMaxInstancesThrough);
    std::sort(out.data(), end);
    // An instance touching both squares is listed by both calls. Duplicates are dropped after
    // sorting, since unique only removes neighbours.
    out.resize(std::size_t(std::unique(out.data(), end) - out.data()));
    return out;
}

std::vector<RelationInstance> minus(const std::vector<RelationInstance>& a, const std::vector<RelationInstance>& b) {
    std::vector<RelationInstance> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// Listing each piece's instances gives the pairs of the definition, and the instances
// through a move's two squares give the same removed and added instances as listing both
// whole boards. Boards are random (any piece anywhere, sparse
// to crowded) and so are the moves, so every line, leg and eye case comes up.
TEST(NnueFeatures, InstancesThroughTheMoveSquaresGiveTheWholeDifference) {
    // A fixed seed makes a failing trial number reproducible.
    std::mt19937_64 rng(11);
    std::size_t changed = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        CatBoard before;
        before.fill(kCatEmpty);
        const int pieces = 2 + int(rng() % 60);
        // Draws may hit the same square twice, so the board can hold fewer pieces than were drawn,
        // but never none; the search for an occupied square below therefore ends.
        for (int k = 0; k < pieces; ++k) before[rng() % kSquares] = std::uint8_t(rng() % kCodes);
        std::uint8_t from = 0;
        do from = std::uint8_t(rng() % kSquares);
        while (before[from] == kCatEmpty);
        std::uint8_t to = from;
        while (to == from) to = std::uint8_t(rng() % kSquares);
        CatBoard after = before;
        // Overwriting the target makes this a capture when it was occupied, and the captured
        // piece's instances must then show up as removed.
        after[to] = after[from];
        after[from] = kCatEmpty;

        const auto full_before = all_instances(before), full_after = all_instances(after);
        // The pairwise check is costly, so it runs on every fourth trial.
        if (trial % 4 == 0) {
            std::vector<RelationInstance> listed;
            list_board_instances(before, listed);
            // The listing is compared without sorting it first, so list_board_instances must
            // deliver sorted order by itself.
            ASSERT_EQ(listed, full_before) << "trial " << trial;
            ASSERT_EQ(full_before, instances_by_pairs(before)) << "trial " << trial;
            ASSERT_EQ(full_after, instances_by_pairs(after)) << "trial " << trial;
        }
        const auto near_before = instances_through(before, from, to), near_after = instances_through(after, from, to);
        // An instance listed near the move but absent from the whole board would be a false one,
        // so containment is checked before the differences.
        ASSERT_TRUE(std::includes(full_before.begin(), full_before.end(), near_before.begin(), near_before.end()))
            << "trial " << trial;
        ASSERT_TRUE(std::includes(full_after.begin(), full_after.end(), near_after.begin(), near_after.end()))
            << "trial " << trial;
        const auto removed = minus(full_before, full_after), added = minus(full_after, full_before);
        // The near lists may hold instances the move leaves alone; these appear in both lists and
        // cancel out.
        ASSERT_EQ(minus(near_before, near_after), removed) << "trial " << trial;
        ASSERT_EQ(minus(near_after, near_before), added) << "trial " << trial;
        changed += removed.size() + added.size();
    }
    // Guards against a run that passes because almost nothing changed; it asks for more than 2.5
    // changes per trial on average.
    EXPECT_GT(changed, 50000u);
}

TEST(NnueFeatures, AccumulatorIsBiasesPlusActiveRows) {
    const NnueNetwork& net = *test_network();
    // With two generals alone, the accumulator is the biases plus two weight rows, small enough to
    // recompute by hand.
    const FullFeatures f = features_of("4k4/9/9/9/9/9/9/9/9/4K4");
    ASSERT_EQ(f.us.position_features.size(), 2u);
    // The two generals on one file stand in no relation of the catalogue.
    EXPECT_TRUE(f.us.relation_features.empty());
    // First, middle and last of the 1024 columns. The feature numbers serve directly as row
    // numbers.
    for (std::size_t i : {std::size_t(0), std::size_t(511), std::size_t(1023)}) {
        int v = net.biases[i];
        for (auto pf : f.us.position_features) v += net.position_weights[pf * 1024 + i];
        // The sum is built in int and narrowed at the end, matching the 16-bit accumulator entry.
        EXPECT_EQ(f.us.acc[i], std::int16_t(v));
    }
    std::int32_t p = 0;
    // The piece-square sums start from zero, as they have no bias; column 5 of 16 stands in for
    // the rest.
    for (auto pf : f.us.position_features) p += net.position_psqt[pf * 16 + 5];
    EXPECT_EQ(f.us.psqt[5], p);
}

}  // namespace
}  // namespace modelrt
