/*
 * Drives the help page's board exercises, first through the target squares alone and then through
 * the home screen with taps and keys. A tap is turned into a point by the page's own board
 * geometry, the screen handles it, and the shared home state then holds the outcome. In that state
 * try_result is 2 before an attempt, 0 after a wrong square and 1 after a right one. Changing the
 * lesson puts it back to 2.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ui_test_support.hpp"
#include "velqa-screens/home/help_page.hpp"
#include "velqa-screens/home/home.hpp"

namespace velqa::screens {

using ui::InputEvent;
using ui::Key;
using ui::LabelledWidget;
using ui::PointerButton;
using ui::Rect;
using ui::Ui;
using ui::Vec2;
using ui::testing::Frames;

namespace {

using ui::testing::Frames;
using Sq = core::Square;

// Orders squares by file and then rank, so the comparison does not depend on the order in which
// the targets are produced.
std::vector<Sq> sorted(std::vector<Sq> v) {
    std::sort(v.begin(), v.end(), [](Sq a, Sq b) { return std::pair(a.file, a.rank) < std::pair(b.file, b.rank); });
    return v;
}

TEST(HelpExercises, TargetsOfTheGeneralAndTheBlockedHorse) {
    struct Row {
        std::size_t lesson;
        std::vector<Sq> targets;
    };
    // Squares are {file, rank}, with rank 0 at the top of the board and rank 9 at the bottom, as
    // tap() lays them out.
    const Row rows[] = {
        {0, {{0, 0}}},          // the exact target alone
        {1, {{4, 8}, {5, 9}}},  // never (3, 9): the generals would face each other
        {3, {{3, 8}}},          // the horse's leg upwards is blocked
        {4, {{4, 4}}},
    };
    for (const Row& r : rows) EXPECT_EQ(sorted(exercise_targets(r.lesson)), sorted(r.targets)) << r.lesson;
    EXPECT_FALSE(exercise_targets(5).empty());
    EXPECT_EQ(help_lessons()[4].title, "Pháo");
}

// The page driven through the home screen with taps on board cells.
struct Help {
    Frames f;
    HomeState s;
    HomeView v;
    // instant_switch has to be set before switch_screen, or the help page would show only after
    // the timed switch, which these frames of 0 ms would never advance.
    Help() {
        f.screen = {1280.0f, 800.0f};
        s.instant_switch = true;
        switch_screen(s, Screen::Help);
        frame();
    }
    void frame(std::vector<InputEvent> events = {}) {
        f.frame([&](Ui& ui) { home_screen(ui, s, v, 0.0); }, std::move(events));
    }
    // Aims at the middle of a cell inside the content right of the rail: file 0, rank 1 lies half
    // a cell across and one and a half cells down. Without the rail's inset the point would miss
    // the cell.
    void tap(int file, int rank) {
        const Rect content{{rail_inset(f.screen.x), 0.0f}, f.screen};
        const HelpBoard b = help_board_geometry(content);
        const Vec2 c{b.board.min.x + (file + 0.5f) * b.cell, b.board.min.y + (rank + 0.5f) * b.cell};
        frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true),
               InputEvent::pointer_button(c, PointerButton::Primary, false)});
        frame();
    }
    // The presses go out together in one frame, in the order given, and the releases follow them,
    // so two keys test how the page handles both at once.
    void keys(std::initializer_list<Key> ks) {
        std::vector<InputEvent> e;
        for (Key k : ks) e.push_back(InputEvent::key_event(k, true));
        for (Key k : ks) e.push_back(InputEvent::key_event(k, false));
        frame(std::move(e));
        frame();
    }
    // The static list keeps the piece alive after the return. The next call replaces the list, so
    // a pointer from an earlier call must not be used again.
    const core::Piece* piece_at(int file, int rank) {
        static std::vector<core::Piece> shown;
        shown = help_board_pieces(s);
        for (const auto& p : shown)
            if (p.file == file && p.rank == rank) return &p;
        return nullptr;
    }
};

TEST(HelpPage, ExerciseZeroWrongThenRight) {
    Help h;
    h.tap(0, 1);
    EXPECT_EQ(h.s.try_result, 0);
    EXPECT_EQ(exercise_targets(0), (std::vector<Sq>{{0, 0}}));  // the only dot shown after the wrong tap
    h.tap(0, 0);
    EXPECT_EQ(h.s.try_result, 1);
    ASSERT_NE(h.piece_at(0, 0), nullptr);
    EXPECT_EQ(h.piece_at(0, 0)->kind, core::PieceKind::Rook);
    EXPECT_EQ(h.piece_at(0, 9), nullptr);
}

TEST(HelpPage, CannonCapturesOverTheScreen) {
    Help h;
    h.s.help_lesson = 4;
    h.frame();
    h.tap(4, 6);  // its own soldier
    EXPECT_EQ(h.s.try_result, 0);
    h.tap(4, 4);
    EXPECT_EQ(h.s.try_result, 1);
    ASSERT_NE(h.piece_at(4, 4), nullptr);
    EXPECT_EQ(h.piece_at(4, 4)->kind, core::PieceKind::Cannon);
    EXPECT_EQ(h.piece_at(4, 4)->side, core::Side::Red);
    // The capture has to remove the taken piece as well as move the cannon, so no black rook may
    // be left.
    for (const auto& p : help_board_pieces(h.s))
        EXPECT_FALSE(p.side == core::Side::Black && p.kind == core::PieceKind::Rook);
}

TEST(HelpPage, TappingThePieceItselfChangesNothing) {
    Help h;
    h.s.help_lesson = 3;
    h.frame();
    h.tap(1, 9);
    EXPECT_EQ(h.s.try_result, 2);
    // From (1, 9) the jump to (0, 7) needs (1, 8) free, and that is the blocked leg.
    h.tap(0, 7);  // blocked
    EXPECT_EQ(h.s.try_result, 0);
    h.tap(1, 9);
    EXPECT_EQ(h.s.try_result, 0);
    // The file is still 0, from the wrong tap; a recorded tap on the horse would have made it 1.
    EXPECT_EQ(h.s.try_square[0], 0);
}

TEST(HelpPage, ArrowKeysAndTheLessonChangeResetsTheTry) {
    Help h;
    h.tap(0, 1);
    h.keys({Key::Right});
    EXPECT_EQ(h.s.help_lesson, 1u);
    EXPECT_EQ(h.s.try_result, 2);
    // Both keys count, one step on and one back: 1, 2, 1.
    h.keys({Key::Right, Key::Left});
    EXPECT_EQ(h.s.help_lesson, 1u);
    h.s.help_lesson = 5;
    h.frame();
    h.keys({Key::Right});
    EXPECT_EQ(h.s.help_lesson, 5u);
    const LabelledWidget* next = h.f.ctx.find_widget("Bài tiếp");
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(next->enabled);
    // At the last lesson Right has no effect and Left then steps back, 5, 5, 4. Cancelling the two
    // keys against each other would leave 5.
    h.keys({Key::Right, Key::Left});
    EXPECT_EQ(h.s.help_lesson, 4u);
}

TEST(HelpPage, LessonRowsSwitchLessons) {
    Help h;
    // The row's label counts from 1 and help_lesson from 0, so row 3 must give 2.
    EXPECT_TRUE(h.f.click_label(
        [&](Ui& ui) {
            home_screen(ui, h.s, h.v, 0.0);
            return h.s.help_lesson == 2;
        },
        "3. Xe và Tốt"));
}

}  // namespace
}  // namespace velqa::screens
