/*
 * Drives the position editor: a board of 32 piece slots built from FEN text, edited by dragging
 * and pasting, and drawn as a scene. A drag is set up by writing the board's drag fields, and the
 * drop then decides between landing, removal to the tray and refusal. Landing and removal change
 * the slots at once and push a history entry, while animations, sounds, ripples and marks only
 * show the change. Times are measured against the board's own clock, which the tests set by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "velqa-world/setup_board.hpp"

namespace velqa::world {
namespace {

constexpr const char* kSetupStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
constexpr std::uint8_t kBlackRook = 7;    // a9 at the start (file 0, rank 0)
constexpr std::uint8_t kBlackHorse = 5;   // file 1, rank 0
constexpr std::uint8_t kRedRook = 23;     // file 0, rank 9
constexpr std::uint8_t kRedSoldier = 27;  // file 0, rank 6

// Squares are 0.06 apart with the origin at the board's middle, so file 4 lies at x = 0 and ranks
// 4 and 5 at z = -0.03 and 0.03.
float cx(int file) { return (file - 4) * 0.06f; }
float cz(int rank) { return (rank - 4.5f) * 0.06f; }

SetupBoard start_board() {
    auto b = setup_board_from_fen(kSetupStart, TrayLayout{});
    EXPECT_TRUE(b.has_value());
    return std::move(*b);
}

// Stands in for a grab: the lift starts at the present clock, and piece and pointer coincide, so
// no easing is left to run.
void drag(SetupBoard& b, std::uint8_t slot, float x, float z) {
    b.drag_slot = slot;
    b.drag_state = 0;
    b.drag_start = b.clock;
    b.drag_x = b.pointer_x = x;
    b.drag_z = b.pointer_z = z;
}

void drag_drop(SetupBoard& b, std::uint8_t slot, float x, float z) {
    drag(b, slot, x, z);
    setup_drop_piece(b, x, z);
}

TEST(SetupBoard, BuildsFromFenWithSlotLimits) {
    // Three black rooks parse as FEN, but a side has only two rook slots.
    auto three = setup_board_from_fen("rrr1k4/9/9/9/9/9/9/9/9/4K4 w", TrayLayout{});
    ASSERT_FALSE(three);
    EXPECT_EQ(three.error(), "Thế cờ có quá nhiều quân cùng loại");

    auto bad = setup_board_from_fen("rnbakabnr/9/9 w", TrayLayout{});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "FEN không hợp lệ: BadRankCount");

    auto empty = setup_board_from_fen("9/9/9/9/9/9/9/9/9/9 b", TrayLayout{});
    ASSERT_TRUE(empty);
    // Generals are not demanded here, though paste_setup_fen refuses the same empty board.
    for (const SetupSlot& s : empty->slots) EXPECT_FALSE(s.placed);
    EXPECT_EQ(empty->side_to_move, core::Side::Black);
    const SetupPose spot = setup_piece_pose(*empty, 0);
    EXPECT_NEAR(spot.x, -0.432 - 0.031, 1e-9);
    EXPECT_NEAR(spot.y, -0.021, 1e-9);

    SetupBoard b = start_board();
    EXPECT_EQ(setup_board_fen(b), kSetupStart);
    EXPECT_EQ(setup_pieces_list(b).size(), 32u);
    EXPECT_TRUE(b.slots[kBlackRook].placed);
    EXPECT_EQ(b.slots[kRedRook].rank, 9);
}

TEST(SetupBoard, DropToleranceAroundSquareCentre) {
    // The offsets are measured from square (4, 5). 0.022 on both axes is 0.0311 from the nearest
    // centre, too far; 0.031 along x alone is only 0.029 from file 5, so that neighbour takes the
    // piece.
    struct Case {
        const char* name;
        float dx, dz;
        bool placed;
        int file, rank;
    } cases[] = {
        {"0.0311 away is off the board", 0.022f, 0.022f, false, 0, 0},
        {"0.0283 away lands on the square", 0.02f, 0.02f, true, 4, 5},
        {"0.031 along x lands on the nearer neighbour", 0.031f, 0.0f, true, 5, 5},
        {"centre", 0.0f, 0.0f, true, 4, 5},
    };
    for (const Case& c : cases) {
        SetupBoard b = start_board();
        drag_drop(b, kRedRook, cx(4) + c.dx, cz(5) + c.dz);
        EXPECT_FALSE(setup_dragging(b)) << c.name;
        EXPECT_EQ(b.slots[kRedRook].placed, c.placed) << c.name;
        if (c.placed) {
            EXPECT_EQ(b.slots[kRedRook].file, c.file) << c.name;
            EXPECT_EQ(b.slots[kRedRook].rank, c.rank) << c.name;
            ASSERT_EQ(b.ripples.size(), 1u) << c.name;
        } else {
            EXPECT_TRUE(b.ripples.empty()) << c.name;
        }
        // Taking a piece off the board is an edit as well, so the off-board row is recorded like
        // the others.
        EXPECT_EQ(b.history.size(), 1u) << c.name;
        EXPECT_TRUE(b.changed) << c.name;
    }
}

TEST(SetupBoard, RefusedSquareShakesBackWithoutEdit) {
    SetupBoard b = start_board();
    b.clock = 1.0;
    drag_drop(b, kRedSoldier, cx(0), cz(7));  // behind its own river, not a start square
    // Unlike a drop off the board, a refused square leaves the soldier placed where it was.
    EXPECT_EQ(b.slots[kRedSoldier], (SetupSlot{true, 0, 6}));
    EXPECT_TRUE(b.history.empty());
    EXPECT_FALSE(b.changed);
    ASSERT_EQ(b.reject_marks.size(), 1u);
    EXPECT_EQ(b.reject_marks[0].file, 0);
    EXPECT_EQ(b.reject_marks[0].rank, 7);
    ASSERT_EQ(b.sound_queue.size(), 1u);
    const SoundRecipe& r = b.sound_queue[0];
    ASSERT_EQ(r.layers.size(), 1u);
    EXPECT_EQ(r.layers[0].sample, 4u);
    EXPECT_FLOAT_EQ(r.partials[0].frequency, 264.0f);
    EXPECT_FLOAT_EQ(r.noise_bands[0].amplitude, 0.22f * 0.12f);
    // The hop goes back to the soldier's own square.
    ASSERT_EQ(b.animations.size(), 1u);
    EXPECT_NEAR(b.animations[0].hop_to.z, cz(6), 1e-6);
    // The scene shakes it along x and marks the refused square.
    b.clock += 0.1;
    const PieceScene scene = build_setup_piece_scene(b);
    bool marked = false;
    // Marks compare as whole variants: the kind, the square and the flag must agree. False is the
    // refused form; hovering over an allowed square gives true.
    for (const BoardMark& m : scene.marks) marked |= m == BoardMark{PulsingRingMark{{0, 7}, false}};
    EXPECT_TRUE(marked);
}

TEST(SetupBoard, DropOnOccupiedSquareSendsOccupantToTray) {
    SetupBoard b = start_board();
    drag_drop(b, kRedRook, cx(1), cz(0));
    EXPECT_EQ(b.slots[kRedRook], (SetupSlot{true, 1, 0}));
    EXPECT_FALSE(b.slots[kBlackHorse].placed);
    EXPECT_EQ(b.history.size(), 1u);
    // The entry holds the layout from before the drop, and this one entry covers both the rook's
    // move and the horse's removal.
    EXPECT_TRUE(b.history[0].slots[kBlackHorse].placed);
    bool occupant_hops = false;
    for (const SetupAnimation& a : b.animations)
        if (a.slot == kBlackHorse && a.kind == SetupAnimationKind::Hop) {
            occupant_hops = true;
            const SetupPose spot = setup_tray_spot(b.tray_layout, kBlackHorse);
            EXPECT_NEAR(a.hop_to.x, spot.x, 1e-9);
            EXPECT_NEAR(a.hop_to.z, spot.z, 1e-9);
        }
    EXPECT_TRUE(occupant_hops);
}

TEST(SetupBoard, DroppingBackOnOwnSquareRecordsOnce) {
    SetupBoard b = start_board();
    drag_drop(b, kBlackRook, cx(0), cz(0));
    ASSERT_EQ(b.history.size(), 1u);
    // The entry equals the present layout, since nothing moved; the repeat below then adds no
    // second copy.
    EXPECT_EQ(b.history[0].slots, b.slots);
    drag_drop(b, kBlackRook, cx(0), cz(0));
    EXPECT_EQ(b.history.size(), 1u);
    // A near drop settles in place; one 0.03 or more from the centre hops.
    ASSERT_FALSE(b.animations.empty());
    EXPECT_EQ(b.animations.back().kind, SetupAnimationKind::Settle);
    EXPECT_TRUE(b.animations.back().place);
    // The piece hangs two files and two ranks away, 0.17 from the drop square, so it must hop
    // although the drop point is the exact centre.
    drag(b, kBlackRook, cx(2), cz(2));
    setup_drop_piece(b, cx(0), cz(0));
    EXPECT_EQ(b.animations.back().kind, SetupAnimationKind::Hop);
    EXPECT_TRUE(b.animations.back().place);
}

TEST(SetupBoard, ReturnPieceHopsHomeAndIgnoresNoDrag) {
    SetupBoard b = start_board();
    setup_return_piece(b);
    EXPECT_TRUE(b.animations.empty());
    drag(b, kRedRook, 0.1f, 0.1f);
    b.clock = 0.5;  // full lift
    setup_return_piece(b);
    ASSERT_EQ(b.animations.size(), 1u);
    EXPECT_NEAR(b.animations[0].hop_from.y, 0.015, 1e-9);
    EXPECT_NEAR(b.animations[0].hop_to.x, cx(0), 1e-6);
    EXPECT_TRUE(b.history.empty());
    // A drag on a slot number past the 32 pieces ends without touching the board.
    const SetupSlots before = b.slots;
    drag_drop(b, 40, cx(4), cz(4));
    EXPECT_FALSE(setup_dragging(b));
    EXPECT_EQ(b.slots, before);
    EXPECT_EQ(b.animations.size(), 1u);
}

TEST(SetupBoard, PasteFen) {
    // black_default decides the side only when the text names none: row three has it set but keeps
    // its own w, row four names no side and becomes b. Labels, quotes and move counters are
    // dropped, h and e are read as n and b, and 4K3 fails because 4 + 1 + 3 is 8 columns.
    struct Case {
        const char* text;
        bool black_default;
        bool ok;
        const char* want;
    } cases[] = {
        {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR black", false, true,
         "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR b"},
        {"FEN: \"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR\".", false, true,
         "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w"},
        {"rheakaehr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RHEAKAEHR w - - 0 1", true, true,
         "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w"},
        {"3k5/9/9/9/9/9/9/9/9/4K4", true, true, "3k5/9/9/9/9/9/9/9/9/4K4 b"},
        {"  \n\t", false, false, "Bộ nhớ tạm đang trống"},
        {"", false, false, "Bộ nhớ tạm đang trống"},
        {"xin chào", false, false, "Không thấy thế cờ FEN trong nội dung đã dán"},
        {"3k5/9/9/9/9/9/9/9/9/4K3 w", false, false, "Mỗi hàng trong FEN phải đủ đúng 9 cột"},
        {"3k5/9/9/9/9/9/9/9/9/4K3x w", false, false, "FEN có ký tự lạ 'x'"},
        {"rrr1k4/9/9/9/9/9/9/9/9/4K4 w", false, false, "Thế cờ có quá nhiều quân cùng loại"},
        {"4k4/9/9/9/9/9/9/9/9/4K4 w", false, false, "Hai Tướng đối mặt nhau"},
        {"9/9/9/9/9/9/9/9/9/9 w", false, false, "Thiếu Tướng Đỏ; Thiếu Tướng Đen"},
    };
    for (const Case& c : cases) {
        const auto r = paste_setup_fen(c.text, c.black_default);
        ASSERT_EQ(r.has_value(), c.ok) << c.text;
        EXPECT_EQ(c.ok ? *r : r.error(), c.want) << c.text;
    }
}

TEST(SetupBoard, MoveToLayoutHopsEighteenMillisecondsApart) {
    SetupBoard b = start_board();
    b.clock = 2.0;
    SetupSlots next = b.slots;
    next[3].placed = false;
    next[10] = {true, 4, 4};
    next[20].placed = false;
    setup_move_to_layout(b, next);
    // The slots change at once; the hops only let the picture catch up.
    EXPECT_EQ(b.slots, next);
    ASSERT_EQ(b.animations.size(), 3u);
    const std::uint8_t want_slots[] = {3, 10, 20};
    for (std::size_t k = 0; k < 3; ++k) {
        const SetupAnimation& a = b.animations[k];
        EXPECT_EQ(a.slot, want_slots[k]);
        // Hops are queued in slot order and share one start, so the delays are 0, 0.018 and 0.036.
        EXPECT_NEAR(a.delay, 0.018 * double(k), 1e-12);
        EXPECT_DOUBLE_EQ(a.start, 2.0);
        EXPECT_FALSE(a.place);
        // Still at its old place until its own delay has passed.
        const SetupAnimationPose before = setup_animation_pose(a, 2.0 + a.delay);
        EXPECT_NEAR(before.pose.x, a.hop_from.x, 1e-12);
        const SetupAnimationPose later = setup_animation_pose(a, 2.0 + a.delay + 0.01);
        EXPECT_NE(later.pose.x, a.hop_from.x);
        // Cue times count from the animation's start, so the delay is added to the 0.3 flight:
        // 0.336 for the third.
        EXPECT_NEAR(a.cues.front().time, 0.3 + a.delay, 1e-12);
    }
}

TEST(SetupBoard, HopCuesAndPose) {
    SetupBoard b = start_board();
    const double end = setup_queue_hop(b, 0, {0, 0.01, 0}, {0.1, 0.001, 0.2}, false, 1.0, 0.05);
    const SetupAnimation& a = b.animations.back();
    ASSERT_GE(a.cues.size(), 2u);
    // The flight's landing and the first bounce both play at full gain; the 0.34 series starts one
    // step later than in hop_sound_cues.
    EXPECT_DOUBLE_EQ(a.cues[0].gain, 1.0);
    EXPECT_DOUBLE_EQ(a.cues[1].gain, 1.0);  // first bounce arc: 0.34^0
    if (a.cues.size() > 2) { EXPECT_NEAR(a.cues[2].gain, 0.34, 1e-12); }
    EXPECT_NEAR(end, 0.05 + 0.3 + bounce_end_time(0.0, 0.0544), 1e-12);
    const SetupAnimationPose mid = setup_animation_pose(a, 0.05 + 0.15);
    // Halfway through the flight: 0.0055 from the straight line plus the 0.022 arc gives 0.0275.
    EXPECT_NEAR(mid.pose.y, 0.01 + (0.001 - 0.01) * 0.5 + 0.022, 1e-9);
    EXPECT_EQ(mid.arc, 0u);
    const SetupAnimationPose done = setup_animation_pose(a, end + 1.0);
    EXPECT_NEAR(done.pose.x, 0.1, 1e-12);
    EXPECT_NEAR(done.pose.y, 0.001, 1e-12);
    EXPECT_DOUBLE_EQ(done.pose.angles[2], 0.0);
}

TEST(SetupBoard, SceneShowsDragMarkersAndProblems) {
    SetupBoard b = start_board();
    // The ring is placed by piece_id: it ends up on the soldier's square (0, 6), though the error
    // names another kind.
    b.problems = {SetupError{SetupErrorKind::Misplaced, core::Side::Red, core::PieceKind::General, kRedSoldier, 0}};
    drag(b, 0, cx(4), cz(1));  // black general over its palace
    b.clock = 1.0;
    const PieceScene s = build_setup_piece_scene(b);
    ASSERT_EQ(s.pieces.size(), 32u);
    EXPECT_EQ(s.pieces[0].mesh, std::uint32_t('k'));
    EXPECT_NEAR(s.pieces[0].y, 0.015f, 1e-6);
    EXPECT_EQ(s.pieces[kRedRook].side, 0);
    int palace = 0, hover = 0, problem = 0;
    for (const BoardMark& m : s.marks) {
        palace += std::holds_alternative<GoldDotMark>(m);
        hover += m == BoardMark{PulsingRingMark{{4, 1}, true}};
        problem += m == BoardMark{RedRingMark{{0, 6}}};
    }
    // One dot for each point of the 3 by 3 palace, where the dragged general may stand.
    EXPECT_EQ(palace, 9);
    EXPECT_EQ(hover, 1);
    EXPECT_EQ(problem, 1);
    EXPECT_FLOAT_EQ(s.world_clock, 1.0f);
}

}  // namespace
}  // namespace velqa::world
