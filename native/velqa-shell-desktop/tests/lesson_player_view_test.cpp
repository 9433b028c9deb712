/*
 * Checks the rules that turn plain fact structs into what a lesson player shows. The first test
 * runs a table through the choice of board cue, where the scene, the practice and the lesson view
 * compete. The others cover the style indices and the assembled view: chapters, headings, turn,
 * owner and cue. Facts are built by hand and time is a fixed point, so no window or real clock
 * takes part.
 */
#include "velqa-shell-desktop/learn/lesson_player_view.hpp"
#include "velqa-shell-desktop/hosts/appearance_actions.hpp"

#include <gtest/gtest.h>

namespace velqa::shell {
namespace {

using namespace std::chrono_literals;

TEST(LessonCue, SceneThenPracticeThenView) {
    const auto now = LessonClock::time_point{} + 100s;
    // Each source has its own kind, so a result shows which source won. Only the scene's cue
    // carries a deadline, 5 s ahead of now.
    const BoardCue scene{1, now + 5s}, practice{2, std::nullopt}, view{3, std::nullopt};
    struct Case {
        const char* name;
        LessonCueFacts facts;
        BoardCue want;
    };
    LessonCueFacts base;
    base.current_node = "n1";
    base.practice_node = "n1";
    base.practice = CueSource{true, practice};
    base.view = CueSource{true, view};
    base.lesson_view = true;
    // Works on a copy of base, so a change in one row can't leak into the next.
    auto with = [&](auto change) {
        LessonCueFacts f = base;
        change(f);
        return f;
    };
    const Case cases[] = {
        {"scene valid", with([&](LessonCueFacts& f) {
             f.scene = CueSource{true, scene};
         }),
         scene},
        {"scene deadline passed", with([&](LessonCueFacts& f) {
             f.scene = CueSource{true, scene};
             // This deadline is separate from the cue's own, which still has 5 s to run. Practice
             // and view are valid too, yet the answer is no cue: a scene that is present but over
             // doesn't fall through to them.
             f.scene_deadline = now - 1s;
         }),
         kNoCue},
        {"scene guard invalid", with([&](LessonCueFacts& f) {
             f.scene = CueSource{false, scene};
         }),
         kNoCue},
        {"practice origin of this node", base, practice},
        {"practice origin of another node", with([&](LessonCueFacts& f) { f.practice_node = "n2"; }), view},
        {"practice origin of another node, no lesson view", with([&](LessonCueFacts& f) {
             f.practice_node = "n2";
             f.lesson_view = false;
         }),
         kNoCue},
        {"practice origin while another node is current", with([&](LessonCueFacts& f) {
             // The node asked for stays "n1", and practice still belongs to it. Turning the lesson
             // view off keeps it from filling in, so the row shows that practice is dropped.
             f.current_node = "n2";
             f.lesson_view = false;
         }),
         kNoCue},
        {"practice guard expired", with([&](LessonCueFacts& f) { f.practice->valid = false; }), kNoCue},
        {"lesson view guard invalid", with([&](LessonCueFacts& f) {
             // Practice has to go first, since its valid cue would win over the view.
             f.practice.reset();
             f.view->valid = false;
         }),
         kNoCue},
        {"lesson view without both flags", with([&](LessonCueFacts& f) {
             f.practice.reset();
             f.lesson_view = false;
         }),
         kNoCue},
        {"lesson view alone", with([&](LessonCueFacts& f) { f.practice.reset(); }), view},
        {"not idle: the lesson view", with([&](LessonCueFacts& f) {
             // Scene and practice are both valid here and both passed over, so their turn depends
             // on idle.
             f.idle = false;
             f.scene = CueSource{true, scene};
         }),
         view},
        {"nothing", LessonCueFacts{}, kNoCue},
    };
    for (const Case& c : cases) EXPECT_EQ(lesson_board_cue_for_node(c.facts, "n1", now), c.want) << c.name;
    EXPECT_EQ(kNoCue.kind, 255);
}

TEST(LessonPlayerView, Styles) {
    record::SessionSettings s;
    EXPECT_EQ(board_style_index(s), 1u);
    EXPECT_EQ(piece_style_index(s), 1u);
    // With both flags set one index must win: 6 for the boards here, and below 5 for boxwood while
    // jade is still on.
    s.moss_board = s.imperial_board = true;
    EXPECT_EQ(board_style_index(s), 6u);
    s.jade_pieces = true;
    EXPECT_EQ(piece_style_index(s), 2u);
    s.boxwood_pieces = true;
    EXPECT_EQ(piece_style_index(s), 5u);
    // The view carries the player board's styles.
    PlayerViewFacts a;
    a.settings.moss_board = a.settings.imperial_board = a.settings.jade_pieces = true;
    const LessonPlayerView v = lesson_player_view(LessonSessionFacts{}, a, {});
    EXPECT_EQ(v.board_style, 6);
    EXPECT_EQ(v.piece_style, 2);
}

TEST(LessonPlayerView, ChaptersSectionsAndTurn) {
    LessonSessionFacts s;
    // The entry of kind 4 is a section, not a chapter: four events give three chapters and one
    // section mark. It starts at 500, so its text heads the next chapter, c2 at 1000, and c1 gets
    // no heading. Position 2000 lies between 1000 and 5000, which makes c2 current.
    s.events = {{0, "c1", "", "", "", 0},
                {4, "", "Phần 1", "Khai cuộc", "", 500},
                {0, "c2", "", "", "", 1000},
                {0, "c3", "", "", "", 5000}};
    s.chapter_titles = {{"c1", "Mở đầu"}, {"c3", "Kết"}};
    // The letter after the board gives the side to move, and "w" counts as red.
    s.node_positions = {{"c2", "9/9/9/9/9/9/9/9/9/4K4 w - - 0 1"}, {"c3", "9/9 b"}};
    s.title = std::pair<std::string, std::string>{"Bài 2", "Pháo đầu"};
    s.current_node = "c2";
    s.position_ms = 2000;
    PlayerViewFacts a;
    a.owner_second = "khách";
    int cue_calls = 0;
    auto cue = [&](std::string_view node) {
        ++cue_calls;
        EXPECT_EQ(node, "c2");
        return BoardCue{7, std::nullopt};
    };
    LessonPlayerView v = lesson_player_view(s, a, cue);
    ASSERT_EQ(v.chapters.size(), 3u);
    EXPECT_EQ(v.chapters[0].label, "1. Mở đầu");
    EXPECT_EQ(v.chapters[1].label, "2. ");  // missing from the title map
    EXPECT_EQ(v.chapters[0].heading, std::nullopt);
    EXPECT_EQ(v.chapters[1].heading, std::optional<std::string>("Phần 1 · Khai cuộc"));
    EXPECT_TRUE(v.chapters[1].current);
    EXPECT_FALSE(v.chapters[0].current);
    EXPECT_EQ(v.section_marks.size(), 1u);
    EXPECT_EQ(v.title_line, std::optional<std::string>("Bài 2 · Pháo đầu"));
    EXPECT_TRUE(v.red_to_move);
    EXPECT_EQ(v.owner, std::optional<std::string>("khách"));
    EXPECT_EQ(v.cue, (BoardCue{7, std::nullopt}));  // no first owner: the node's cue
    EXPECT_EQ(cue_calls, 1);

    // Before the first chapter's start nothing is current; "b" is not red to move.
    s.position_ms = 0;
    s.events[0].start_ms = 10;
    // The current node is c1, yet its chapter isn't current: position 0 is before its start at 10,
    // so time decides and not the node.
    s.current_node = "c1";
    const auto cue_for_c3 = [](std::string_view) { return kNoCue; };
    auto cue_any = [](std::string_view) { return kNoCue; };
    EXPECT_FALSE(lesson_player_view(s, a, cue_any).chapters[0].current);
    s.current_node = "c3";
    // Past the last start at 5000, c3 stays current with no later chapter to end it.
    s.position_ms = 9000;
    v = lesson_player_view(s, a, cue_for_c3);
    EXPECT_TRUE(v.chapters[2].current);
    EXPECT_FALSE(v.red_to_move);

    // With the first owner, the running scene's deadline instead.
    a.owner_first = "chủ";
    a.scene_running = true;
    a.scene_guard_deadline = LessonClock::time_point{} + 3s;
    // The current node is now c3, so a call to this callback would fail its own check for "c2".
    // The second owner is still set as well, and the first one wins.
    v = lesson_player_view(s, a, cue);
    EXPECT_EQ(v.owner, std::optional<std::string>("chủ"));
    EXPECT_FALSE(v.cue.has_value());
    EXPECT_EQ(v.session_deadline, a.scene_guard_deadline);
}

}  // namespace
}  // namespace velqa::shell
