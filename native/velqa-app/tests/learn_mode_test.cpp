// Learning mode on scripted games: where the machine's moves came from, and the panel.
#include "velqa-app/learn/learn_mode.hpp"

#include <gtest/gtest.h>

#include "library_support.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/move_text.hpp"

namespace velqa::app {
namespace {

constexpr std::string_view kModeStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";

record::Session game(const std::vector<std::string>& moves, bool vs_ai) {
    record::Session s;
    s.record = testing::line_record(moves);
    s.settings.vs_ai = vs_ai;
    s.settings.human_red = true;
    s.current = s.record.root.id;
    return s;
}
// The id of the node after `ply` moves of the main line.
record::NodeId at_ply(const record::Session& s, std::size_t ply) {
    const record::RecordNode* n = &s.record.root;
    for (std::size_t i = 0; i < ply; ++i) n = &n->children[0];
    return n->id;
}
std::array<std::uint32_t, 3> counts(const LearnModeTracker& t) { return {t.tree_moves, t.book_moves, t.engine_moves}; }

TEST(LearnModeTracker, MachineMovesCountOnlyWhenAnnouncedAndPlayedInOneStep) {
    record::Session s = game({"h2e2", "h9g7", "h0g2", "b9c7"}, true);
    LearnModeTracker t;
    learn_mode_track_node(t, s);
    s.current = at_ply(s, 1);  // the learner's move
    learn_mode_note_move(t, s, "h9g7", kPickerTree);
    s.current = at_ply(s, 2);
    learn_mode_track_node(t, s);
    EXPECT_EQ(counts(t), (std::array<std::uint32_t, 3>{1, 0, 0}));
    s.current = at_ply(s, 3);
    learn_mode_note_engine_move(t, s, "b9c7");
    s.current = at_ply(s, 4);
    learn_mode_track_node(t, s);
    EXPECT_EQ(counts(t), (std::array<std::uint32_t, 3>{1, 0, 1}));
    // Back to the start: nothing on the line, the entries kept.
    s.current = s.record.root.id;
    learn_mode_track_node(t, s);
    EXPECT_EQ(counts(t), (std::array<std::uint32_t, 3>{0, 0, 0}));
    EXPECT_EQ(t.sources.size(), 2u);
    // A jump straight to the reply counts it again.
    s.current = at_ply(s, 2);
    learn_mode_track_node(t, s);
    EXPECT_EQ(counts(t), (std::array<std::uint32_t, 3>{1, 0, 0}));
    // Stepping onto it one move at a time, with no announcement, removes it.
    s.current = at_ply(s, 1);
    learn_mode_track_node(t, s);
    s.current = at_ply(s, 2);
    learn_mode_track_node(t, s);
    EXPECT_EQ(counts(t), (std::array<std::uint32_t, 3>{0, 0, 0}));
    EXPECT_FALSE(t.sources.contains(at_ply(s, 2)));
    // Announced with another text: not counted either; a book pick counts as book.
    s.current = at_ply(s, 1);
    learn_mode_note_move(t, s, "b9c7", kPickerTree);
    s.current = at_ply(s, 2);
    learn_mode_track_node(t, s);
    EXPECT_EQ(counts(t), (std::array<std::uint32_t, 3>{0, 0, 0}));
    s.current = at_ply(s, 1);
    learn_mode_track_node(t, s);
    learn_mode_note_move(t, s, "h9g7", kPickerLibraryGame);
    s.current = at_ply(s, 2);
    learn_mode_track_node(t, s);
    EXPECT_EQ(counts(t), (std::array<std::uint32_t, 3>{0, 1, 0}));
    // Another record starts over.
    record::Session other = game({"c3c4"}, true);
    other.record.root.id = record::node_id_from_number(99);
    other.current = other.record.root.id;
    learn_mode_track_node(t, other);
    EXPECT_TRUE(t.sources.empty());
    EXPECT_EQ(counts(t), (std::array<std::uint32_t, 3>{0, 0, 0}));
}

TEST(LearnModeTracker, NotAgainstTheMachineNothingIsRecorded) {
    record::Session s = game({"h2e2", "h9g7"}, false);
    LearnModeTracker t;
    learn_mode_track_node(t, s);
    for (std::size_t ply : {1, 2}) {
        learn_mode_note_move(t, s, ply == 1 ? "h2e2" : "h9g7", kPickerTree);
        s.current = at_ply(s, ply);
        learn_mode_track_node(t, s);
    }
    EXPECT_TRUE(t.sources.empty());
}

TEST(LearnPanelChips, CaptionsTimesAndTags) {
    struct Time {
        std::uint64_t ms;
        const char* text;
    };
    for (const Time& c : {Time{3'599'999, "59:59"}, Time{3'600'000, "1:00:00"}, Time{65'000, "01:05"},
                          Time{0, "00:00"}, Time{36'061'000, "10:01:01"}})
        EXPECT_EQ(learn_video_time_text(c.ms), c.text) << c.ms;
    PositionRef r;
    r.move_text = "P2-5";
    r.note = "ghi chú";
    for (const auto& [ply, caption] : std::vector<std::pair<std::uint32_t, std::string>>{
             {0, "Về · A – B"}, {1, "Về · A – B · nước 1"}, {2, "Về · A – B · nước 1"}, {3, "Về · A – B · nước 2"}}) {
        r.kind = PositionRef::Game{"L", "G", "n", "A – B", ply, ply == 3};
        const LearnPanelChip chip = learn_panel_chip(r, "Về · ");
        EXPECT_EQ(chip.caption, caption);
        EXPECT_EQ(chip.tag, ply == 3 ? "của tôi" : "tham khảo");
        EXPECT_EQ(chip.note, "ghi chú");
    }
    r.kind = PositionRef::Video{"lesson", "course", "Bài 3", "n1", 65'000, 70'000};
    const LearnPanelChip video = learn_panel_chip(r, "x");
    EXPECT_EQ(video.caption, "Bài 3 · 01:05");
    EXPECT_EQ(video.note, std::nullopt);
    EXPECT_EQ(video.tag, std::nullopt);
    EXPECT_EQ(video.video, (LearnPanelChip::Video{"lesson", "course", 65'000, 70'000}));
    r.kind = PositionRef::Tree{"t", "Thuận pháo", {}};
    EXPECT_EQ(learn_panel_chip(r, "x").caption, "Cây · Thuận pháo");
}

OpeningTree tree_line(std::string title, const std::vector<std::string>& moves, std::optional<std::string> note = {}) {
    OpeningTree t;
    t.id = title;
    t.record = testing::line_record(moves);
    t.record.meta.title = std::move(title);
    if (note) t.record.root.children.back().comment_mine = note;
    return t;
}

class LearnPanelOnGames : public ::testing::Test {
protected:
    void SetUp() override {
        trees = {tree_line("A", {"h2e2", "h9g7"}, "pháo đầu"), tree_line("B", {"h2e2", "b9c7"}),
                 tree_line("C", {"c3c4"})};
        libs = {dir.path(), nullptr, {}};
        reload_learn_context(ctx, trees, libs);
        ASSERT_TRUE(ctx.index) << ctx.open_error.value_or("");
    }
    testing::LibraryTempDir dir;
    std::vector<OpeningTree> trees;
    LearnLibraries libs;
    LearnContext ctx;
};

TEST_F(LearnPanelOnGames, FollowingATreePastACommentedGameAndAVideo) {
    record::CanonicalRecord library_game = testing::line_record({"h2e2", "h9g7"}, "Hồ Vinh", "Lý Lai");
    library_game.root.children[0].comment_external = "Khai cuộc phổ biến";
    ASSERT_TRUE(index_game_notes(*ctx.index, "L", "G", "1", library_game, {}));
    lesson::LessonBundle b;
    const std::string after = core::resolve_move_text(kModeStart, "h2e2")->fen_after;
    b.nodes = {{"r", after, std::nullopt, std::nullopt, true}, {"m", after, "r", "h9g7", true}};
    b.node_index = {{"r", 0}, {"m", 1}};
    lesson::TimelineEvent e;
    e.from_node_id = "r";
    e.node_id = "m";
    e.uci = "h9g7";
    e.t_start_ms = 65'000;
    e.t_end_ms = 66'000;
    b.events = {e};
    index_lesson_segments(ctx, libs, LessonIndexJob{"bai-1", "khoa-1", "Bài một", b});

    record::Session s = game({"h2e2", "h9g7"}, false);
    s.current = at_ply(s, 1);
    const LearnPanel* panel = learn_mode_position_info(ctx, s);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->header_lines.empty());
    ASSERT_EQ(panel->lines.size(), 3u);
    EXPECT_EQ(panel->lines[0].text, "Đang theo cây A, B · pháo đầu");
    EXPECT_EQ(panel->lines[0].kind, LearnPanelLine::kTrees);
    EXPECT_EQ(panel->lines[1].text, "Tham khảo: Khai cuộc phổ biến");
    // The game played the learner's move too (its note under the position before), then
    // its note here.
    ASSERT_EQ(panel->lines[1].chips.size(), 2u);
    EXPECT_EQ(panel->lines[1].chips[0].caption, "Về nước vừa đi · Hồ Vinh – Lý Lai · nước 1");
    EXPECT_EQ(panel->lines[1].chips[1].caption, "Hồ Vinh – Lý Lai · nước 1");
    EXPECT_EQ(panel->lines[1].chips[1].tag, "tham khảo");
    EXPECT_EQ(panel->lines[2].text, "1 đoạn video đi nước từ đúng thế này (xem = dùng gợi ý)");
    EXPECT_EQ(panel->lines[2].chips[0].caption, "Bài một · 01:05");
    EXPECT_TRUE(panel->has_videos);
    EXPECT_EQ(panel->continuation_count, 2u);  // trees A and B go on
    EXPECT_TRUE(panel->learner_has_moved);
    // Cached for the same line: the same panel, not rebuilt.
    EXPECT_EQ(learn_mode_position_info(ctx, s), panel);
    // The machine line stands while the line has the announced length.
    learn_mode_machine_move_text(ctx, 1, kPickerTree, "A");
    panel = learn_mode_position_info(ctx, s);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->header_lines, std::vector<std::string>{"Máy vừa đi theo cây A"});
    s.current = at_ply(s, 2);
    EXPECT_TRUE(learn_mode_position_info(ctx, s)->header_lines.empty());
    for (const auto& [code, name, words] :
         std::vector<std::tuple<std::uint8_t, std::optional<std::string_view>, std::string>>{
             {kPickerTree, std::nullopt, "cây binh pháp"}, {kPickerLibraryGame, "A", "kỳ phổ trong thư viện"},
             {kPickerBook, "A", "book khai cuộc"}}) {
        learn_mode_machine_move_text(ctx, 9, code, name);
        EXPECT_EQ(ctx.machine_move_text, "Máy vừa đi theo " + words);
    }
}

TEST_F(LearnPanelOnGames, LeavingTheTreesNamesThemAndTheirMoves) {
    // Not against the machine: the learner's move is the last one. From the start both A
    // (h2e2, twice: consecutive names squeezed) and C (c3c4) go on, neither with g3g4.
    record::Session s = game({"g3g4"}, false);
    s.current = at_ply(s, 1);
    const LearnPanel* panel = learn_mode_position_info(ctx, s);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->header_lines, std::vector<std::string>{"Bạn rời cây A, B, C: cây đi h2e2 / h2e2 / c3c4"});
    EXPECT_TRUE(panel->lines.empty());
    EXPECT_EQ(panel->continuation_count, 0u);

    // Against the machine with one move on the line: no learner's move yet. (The cache is
    // by the line alone; the shell drops it when the game changes.)
    ctx.panel_key.reset();
    record::Session vs = game({"g3g4"}, true);
    vs.current = at_ply(vs, 1);
    panel = learn_mode_position_info(ctx, vs);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->header_lines.empty());
    EXPECT_FALSE(panel->learner_has_moved);
    // Two moves: the learner's is the one before the machine's.
    vs = game({"g3g4", "h9g7"}, true);
    vs.current = at_ply(vs, 2);
    panel = learn_mode_position_info(ctx, vs);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->header_lines.size(), 1u);
    EXPECT_TRUE(panel->learner_has_moved);
    // A learner who played the tree's move has not left it.
    vs = game({"c3c4", "h9g7"}, true);
    vs.current = at_ply(vs, 2);
    EXPECT_TRUE(learn_mode_position_info(ctx, vs)->header_lines.empty());
}

TEST_F(LearnPanelOnGames, ALineThatDoesNotReplayHasNoPanel) {
    record::Session s = game({"h2e2", "a0a9"}, false);
    s.current = at_ply(s, 2);
    EXPECT_EQ(learn_mode_position_info(ctx, s), nullptr);
    EXPECT_EQ(ctx.panel_key, "h2e2 a0a9");
    EXPECT_EQ(learn_mode_position_info(ctx, s), nullptr);
}

}  // namespace
}  // namespace velqa::app
