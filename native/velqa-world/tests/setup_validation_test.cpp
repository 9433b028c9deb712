/*
 * Checks the rules for an edited position and the motion shown when a piece lands. Square rules
 * judge one piece alone; the problem search covers a whole list and adds counts, stacking, facing
 * generals and check, and the validation must agree with its result. The bounce part builds up in
 * steps: arcs give landing times, these time the sound cues, and a hop is a flight followed by the
 * same bounces.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "velqa-world/setup_validation.hpp"

namespace velqa::world {
namespace {

constexpr core::Side R = core::Side::Red;
constexpr core::Side B = core::Side::Black;
using K = core::PieceKind;

core::Piece setup_piece(core::Side s, K k, int id, int file, int rank) {
    return core::Piece{s, k, static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(file),
                       static_cast<std::uint8_t>(rank)};
}

// These builders follow SetupError's member order and fill what the search fills, because whole
// problems are compared; too_many passes 0 for the piece id to reach the count.
SetupError missing(core::Side s) { return {SetupErrorKind::MissingGeneral, s}; }
SetupError too_many(core::Side s, K k, std::uint64_t n) { return {SetupErrorKind::TooMany, s, k, 0, n}; }
SetupError misplaced(const core::Piece& p) { return {SetupErrorKind::Misplaced, p.side, p.kind, p.id}; }
SetupError stacked(const core::Piece& p) { return {SetupErrorKind::Stacked, p.side, p.kind, p.id}; }

TEST(SetupValidation, SquareRules) {
    // For soldiers e counts ranks from the side's own back rank: red on rank 5 has e = 9 - 5 = 4,
    // so file 0 is allowed and file 1 is not, while rank 4 gives e = 5 and frees file 1. Files and
    // ranks stay plain ints so that -1 can be tried.
    struct Row {
        K kind;
        bool black;
        int file, rank;
        bool ok;
    };
    const Row rows[] = {
        {K::General, false, 4, 9, true},
        {K::General, false, 3, 7, true},
        {K::General, false, 5, 6, false},
        {K::General, false, 2, 9, false},
        {K::General, true, 5, 2, true},
        {K::General, true, 4, 3, false},
        {K::Advisor, false, 4, 8, true},
        {K::Advisor, false, 3, 7, true},
        {K::Advisor, false, 4, 9, false},
        {K::Advisor, true, 5, 0, true},
        {K::Advisor, true, 4, 0, false},
        {K::Elephant, false, 2, 9, true},
        {K::Elephant, false, 4, 7, true},
        {K::Elephant, false, 6, 5, true},
        {K::Elephant, false, 2, 4, false},
        {K::Elephant, true, 8, 2, true},
        {K::Elephant, true, 4, 4, false},
        {K::Horse, true, 0, 9, true},
        {K::Rook, false, 8, 0, true},
        {K::Cannon, false, 4, 4, true},
        // Soldiers: e = 3 or 4 on an even file, anywhere from e = 5, never behind.
        {K::Soldier, false, 0, 6, true},
        {K::Soldier, false, 0, 5, true},
        {K::Soldier, false, 1, 5, false},
        {K::Soldier, false, 1, 4, true},
        {K::Soldier, false, 4, 7, false},
        {K::Soldier, false, 3, 0, true},
        {K::Soldier, true, 2, 4, true},
        {K::Soldier, true, 3, 4, false},
        {K::Soldier, true, 3, 5, true},
        {K::Soldier, true, 2, 2, false},
        // Off the board.
        {K::Rook, false, 9, 0, false},
        {K::Rook, false, 0, 10, false},
        {K::Rook, false, -1, 0, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(is_valid_setup_square(r.kind, r.black, r.file, r.rank), r.ok)
            << int(r.kind) << (r.black ? " black " : " red ") << r.file << "," << r.rank;
}

TEST(SetupValidation, IssueTable) {
    // Both generals stand on file 4, so a row holding the two needs a piece between them or it
    // also meets the facing rule.
    const core::Piece rg = setup_piece(R, K::General, 16, 4, 9), bg = setup_piece(B, K::General, 0, 4, 0);
    const core::Piece screen = setup_piece(R, K::Horse, 20, 4, 5);
    const core::Piece soldier_odd = setup_piece(R, K::Soldier, 27, 1, 5);
    const core::Piece rook_a = setup_piece(R, K::Rook, 21, 0, 9), rook_b = setup_piece(R, K::Rook, 22, 8, 9),
                      rook_c = setup_piece(R, K::Rook, 23, 0, 5);
    const core::Piece on_rook = setup_piece(R, K::Advisor, 24, 0, 9);  // stacked and misplaced
    struct Row {
        const char* name;
        std::vector<core::Piece> pieces;
        core::Side to_move;
        std::vector<SetupError> want;
    };
    // Counts come first, then the pieces in list order, with misplaced before stacked. With two
    // black generals the red one still faces black along an open file, yet only the count is
    // reported, so facing is not judged while a general's count is wrong.
    const Row rows[] = {
        {"start position", core::initial_position_pieces(), R, {}},
        {"soldier one step forward on an even file", {rg, bg, screen, setup_piece(R, K::Soldier, 27, 0, 5)}, R, {}},
        {"soldier on an odd file before the river", {rg, bg, screen, soldier_odd}, R, {misplaced(soldier_odd)}},
        {"two black generals, and nothing after",
         {rg, bg, setup_piece(B, K::General, 1, 3, 1)},
         R,
         {too_many(B, K::General, 2)}},
        {"no red general", {bg, screen}, R, {missing(R)}},
        {"every count and square problem in order",
         {bg, rook_a, rook_b, rook_c, on_rook, soldier_odd},
         B,
         {missing(R), too_many(R, K::Rook, 3), misplaced(on_rook), stacked(on_rook), misplaced(soldier_odd)}},
        {"generals facing on an open file", {rg, bg}, R, {{SetupErrorKind::GeneralsFacing}}},
        {"a screen between the generals", {rg, bg, screen}, B, {}},
        {"the side not to move is in check",
         {setup_piece(R, K::General, 16, 3, 9), bg, setup_piece(R, K::Rook, 21, 4, 5)},
         R,
         {{SetupErrorKind::OpponentInCheck, B}}},
        {"the side to move may be in check",
         {setup_piece(R, K::General, 16, 3, 9), bg, setup_piece(R, K::Rook, 21, 4, 5)},
         B,
         {}},
    };
    // The last two rows share one position, a red rook checking black's general; it is a problem
    // only with red to move, who could take the general at once.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto got = find_setup_problems(r.pieces, r.to_move);
        EXPECT_EQ(got, r.want);
        const auto v = validate_setup_position(r.pieces, r.to_move == B);
        // An empty optional means no problem was found, so having a value is the bad case; the
        // side goes in as black to move.
        EXPECT_EQ(v.has_value(), !r.want.empty());
        if (v) {
            EXPECT_EQ(*v, r.want);
        }
    }
    EXPECT_EQ(setup_error_text(too_many(B, K::General, 2)), "Đen có quá nhiều quân cùng loại (2)");
}

TEST(SetupBounce, Arcs) {
    // From the board at speed 0.0544 the first arc lasts 2 * 0.0544 / 1.1 = 0.0989, and the next
    // 0.34 times that, 0.0336, which ends it at 0.1325.
    const auto hop = bounce_arcs(0.0, 0.0544);
    ASSERT_EQ(hop.size(), 2u);
    const auto hop_landings = bounce_landing_times(0.0, 0.0544);
    EXPECT_NEAR(hop_landings[0], 0.0989091, 1e-7);
    EXPECT_NEAR(hop_landings[1], 0.1325382, 1e-7);

    const auto drop = bounce_landing_times(0.1, 0.0);
    ASSERT_EQ(drop.size(), 4u);
    // The fall from 0.1 takes 0.4264; the rebounds last 0.29, 0.0985 and 0.0335, again shrinking
    // by 0.34.
    const double want[] = {0.4264, 0.7164, 0.8149, 0.8485};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(drop[k], want[k], 1e-4) << k;
    EXPECT_DOUBLE_EQ(bounce_end_time(0.1, 0.0), drop[3]);

    // Time before the start counts as the start, and 0.5 falls between the landings at 0.4264 and
    // 0.7164, so it is arc 1. Past the last landing the arc equals the number of arcs and the
    // height is 0.
    const BounceSample top = bounce_height_at(0.1, 0.0, -1.0);
    EXPECT_EQ(top.arc, 0u);
    EXPECT_DOUBLE_EQ(top.height, 0.1);
    const BounceSample second = bounce_height_at(0.1, 0.0, 0.5);
    EXPECT_EQ(second.arc, 1u);
    EXPECT_GT(second.height, 0.0);
    const BounceSample past = bounce_height_at(0.1, 0.0, 2.0);
    EXPECT_EQ(past.arc, 4u);
    EXPECT_EQ(past.height, 0.0);
    // A drop from rest on the board has one landing at once.
    EXPECT_EQ(bounce_arcs(0.0, 0.0).size(), 1u);
    EXPECT_EQ(bounce_arcs(-0.5, 0.0)[0].height, 0.0);
}

TEST(SetupBounce, SoundCues) {
    const auto hop = hop_sound_cues();
    ASSERT_EQ(hop.size(), 3u);
    // The flight takes 0.3, so the bounce landings at 0.0989 and 0.1325 are shifted by that much;
    // a plain drop has no flight and its first landing is the loud one.
    EXPECT_EQ(hop[0], (SoundCue{0.3, 1.0, 1}));
    EXPECT_NEAR(hop[1].time, 0.3989091, 1e-7);
    EXPECT_NEAR(hop[1].gain, 0.34, 1e-12);
    EXPECT_NEAR(hop[2].time, 0.4325382, 1e-7);
    EXPECT_NEAR(hop[2].gain, 0.34 * 0.34, 1e-12);
    const auto drop = bounce_sound_cues(0.1);
    ASSERT_EQ(drop.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(drop[k].gain, std::pow(0.34, double(k)), 1e-12);
        EXPECT_EQ(drop[k].flag, 1);
    }
}

TEST(SetupBounce, HopPose) {
    const Point3 from{0.1, 0.0, -0.2}, to{-0.05, 0.001, 0.1};
    const HopPose half = setup_hop_pose(from, to, 0.3, 0.04, 1.0, 0.7, 0.15);
    EXPECT_NEAR(half.x, (from.x + to.x) / 2, 1e-12);
    EXPECT_NEAR(half.y, (from.y + to.y) / 2 + 0.04, 1e-12);
    EXPECT_EQ(half.phase, 0u);
    EXPECT_NEAR(half.angles[1], 0.0, 1e-12);  // sin(pi)
    EXPECT_NEAR(half.angles[3], -0.6, 1e-12);
    EXPECT_EQ(half.angles[2], 0.7);

    const HopPose landed = setup_hop_pose(from, to, 0.3, 0.04, 1.0, 0.7, 0.3);
    EXPECT_DOUBLE_EQ(landed.x, to.x);
    EXPECT_DOUBLE_EQ(landed.y, to.y);
    EXPECT_DOUBLE_EQ(landed.z, to.z);
    EXPECT_EQ(landed.phase, 1u);
    EXPECT_EQ(landed.angles[3], 0.0);

    // 0.05 after landing is still inside the first bounce, 0.11 lies between 0.0989 and 0.1325 and
    // so in the second, and the time 1.0 is past both.
    const HopPose bouncing = setup_hop_pose(from, to, 0.3, 0.04, -1.0, 0.7, 0.3 + 0.05);
    EXPECT_GT(bouncing.y, to.y);
    EXPECT_EQ(bouncing.phase, 1u);
    EXPECT_NEAR(bouncing.angles[3], -0.07 * std::exp(-0.45) * std::sin(1.9), 1e-12);
    EXPECT_EQ(setup_hop_pose(from, to, 0.3, 0.04, 1.0, 0.7, 0.3 + 0.11).phase, 2u);
    const HopPose after = setup_hop_pose(from, to, 0.3, 0.04, 1.0, 0.7, 1.0);
    EXPECT_EQ(after.phase, 3u);
    EXPECT_EQ(after.angles[3], 0.0);
    EXPECT_DOUBLE_EQ(after.y, to.y);
}

}  // namespace
}  // namespace velqa::world
