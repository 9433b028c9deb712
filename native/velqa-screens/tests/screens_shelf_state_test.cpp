/*
 * Checks the state behind the shelf's reading view: opening a collection or an entry, moving
 * through a game's tree, keeping notes and reading positions, and handing a game over for review.
 * The tests drive a plain ShelfState with free functions and a ShelfLibrary from the fixture, and
 * read the outcome from the state, from its dialog or from the list of ShelfCommands that the move
 * functions append to. A collection has to be opened before nodes are selected or stepped through,
 * since those calls work on open_game. Times are passed in or come from a clock the test supplies,
 * so nothing waits.
 */
#include <gtest/gtest.h>

#include <climits>

#include "shelf_fixture.hpp"
#include "velqa-screens/shelf/shelf_state.hpp"
#include "velqa-ui/context.hpp"

namespace velqa::screens {

using ui::Context;
using ui::TextureHandle;
using ui::TexturesDelta;

namespace {

using shelf_testing::GameSpec;
using shelf_testing::ShelfFixture;

// A collection of three games, the second with a variation at its first move.
struct ThreeGames {
    ShelfFixture fx;
    std::uint32_t set = 0;
    // Game keys in the order they were added, which is also the order of the entries once the
    // collection is open, so games[1] is the entry at index 1.
    std::vector<std::string> games;
    ThreeGames() {
        set = fx.collection(0, "Tập ba ván");
        // The tag marks a game as the user's own. The side tab chosen on opening and the review
        // requests below both depend on it.
        for (int i = 0; i < 3; ++i) games.push_back(fx.game({.n = i, .folders = {set}, .tags = {"Của tôi"}}));
        fx.commit();
    }
};

TEST(ShelfState, OpeningACollectionAtItsReadingPosition) {
    ThreeGames t;
    ShelfLibrary lib = t.fx.context();
    ShelfState s;
    shelf_open_collection(s, lib, 0, t.set, false, 0, false);
    ASSERT_TRUE(s.open_game);
    EXPECT_EQ(s.index, 0u);
    EXPECT_EQ(s.game_keys, t.games);
    EXPECT_TRUE(s.toc_panel_open && s.lesson_panel_open);  // opened from the library home
    EXPECT_EQ(s.side_tab, 1);                              // the user's own game without commentary
    EXPECT_EQ(s.open_game->seed, 1234567u);
    // Opening already records a reading position, so the state is marked as waiting to be saved
    // from time 0.
    EXPECT_EQ(s.reading_save_mark, 0.0);

    // The user moves on to the second game's second move; reopening comes back there.
    std::vector<ShelfCommand> commands;
    shelf_open_entry(s, lib, app::folder_key(t.set), s.open_item, s.game_keys, s.sections, 1, std::nullopt, false,
                     false, true);
    // No note was being edited, so this move changes the reading position but must not put a
    // command in the list.
    shelf_select_node(s, lib, record::node_id_from_number(2), commands);
    EXPECT_TRUE(commands.empty());
    const auto pos = s.reading->collections.at(fmt::format("f:{}", t.set));
    // The stored position holds the game key, the node id as text, entry 1 of 3, move 2 and the
    // time from the library's clock.
    EXPECT_EQ(pos, (app::ReadPos{t.games[1], "00000002", 1, 3, 2, 1'700'000'000'000}));
    EXPECT_EQ(s.reading->last, fmt::format("f:{}", t.set));

    ShelfState other;
    other.reading = s.reading;
    // Entry 0 is asked for, but the stored position wins: the view lands on entry 1 at node 2.
    shelf_open_collection(other, lib, 0, t.set, false, 0, true);
    ASSERT_TRUE(other.open_game);
    EXPECT_EQ(other.index, 1u);
    EXPECT_EQ(other.open_game->current, record::node_id_from_number(2));
    EXPECT_TRUE(other.toc_open);

    // A second collection opened from the view keeps the panel flags.
    shelf_open_entry(s, lib, app::folder_key(t.set), s.open_item, s.game_keys, s.sections, 0, std::nullopt, false,
                     false, true);
    // An index of 99 is cut to the last entry, 2, and that game starts at its root. The entry
    // opened just before left the contents panel closed and the lesson panel open, and both stay
    // that way.
    shelf_open_collection(s, lib, 0, t.set, true, 99, false);
    EXPECT_EQ(s.index, 2u);  // past the end: the last entry
    EXPECT_FALSE(s.toc_panel_open);
    EXPECT_TRUE(s.lesson_panel_open);
    EXPECT_EQ(s.open_game->current, s.open_game->record.root.id);
}

TEST(ShelfState, OpeningFailures) {
    ThreeGames t;
    const std::uint32_t empty = t.fx.collection(0, "Trống");
    t.fx.commit();
    ShelfLibrary lib = t.fx.context();
    struct Case {
        const char* name;
        std::uint8_t kind;
        std::uint32_t id;
        std::string notice;
    } cases[] = {
        {"a collection no longer there", 0, 999, "Tập này không còn trong thư viện."},
        {"a collection without entries", 0, empty, "Tập này chưa có bài nào."},
        {"a loose group without games", 1, 77, "Tập này không còn trong thư viện."},
    };
    for (const Case& c : cases) {
        ShelfState s;
        // A good collection is opened first in each round, so that the failed opening after it has
        // something it could wrongly replace.
        shelf_open_collection(s, lib, 0, t.set, false, 0, false);
        const std::string open_before = s.game_key;
        // The two kinds of failure get different texts: an unknown collection and a loose group
        // without games are reported as gone, while a collection that exists but is empty is
        // reported as having no entries.
        shelf_open_collection(s, lib, c.kind, c.id, false, 0, false);
        ASSERT_TRUE(s.dialog) << c.name;
        EXPECT_EQ(s.dialog->kind, ShelfDialog::Kind::Notice) << c.name;
        EXPECT_EQ(s.dialog->text, c.notice) << c.name;
        EXPECT_TRUE(s.open_game && s.game_key == open_before) << c.name;  // unchanged
    }
    // The reading position names a game that was removed: entry 0 at its start.
    ShelfState s;
    s.reading = app::Reading{};
    // The position points at entry 2 and node 2 of a game that is not in the collection. Neither
    // number may be applied to another game, so the opening falls back to entry 0 at its root.
    s.reading->collections[fmt::format("f:{}", t.set)] = {"00000000-0000-4000-8000-000000000009", "00000002", 2, 3, 2, 5};
    shelf_open_collection(s, lib, 0, t.set, false, 0, false);
    ASSERT_TRUE(s.open_game);
    EXPECT_EQ(s.index, 0u);
    EXPECT_EQ(s.open_game->current, s.open_game->record.root.id);
    // An entry that cannot be read.
    ShelfState broken;
    // The key is not an id at all. Nothing was open before, so open_game must stay empty, and the
    // notice carries the reason for the failure after its fixed opening words.
    shelf_open_entry(broken, lib, app::folder_key(t.set), {}, {"không-phải-id"}, {}, 0, std::nullopt, false, true,
                     true);
    EXPECT_FALSE(broken.open_game);
    ASSERT_TRUE(broken.dialog);
    EXPECT_EQ(broken.dialog->text, "Không mở được bài: Khóa kỳ phổ không hợp lệ");
}

// The open record given a variation below its first move: 1 → (2 → 3 main, 10 → 11 side).
void add_variation(ShelfState& s) {
    // Needs an open game with at least one move, because front() on an empty list is undefined.
    // Only the record in memory changes, not the stored one.
    record::RecordNode& first = s.open_game->record.root.children.front();
    record::RecordNode side;
    side.id = record::node_id_from_number(10);
    side.move_uci = "b9c7";
    record::RecordNode deeper;
    deeper.id = record::node_id_from_number(11);
    deeper.move_uci = "b0c2";
    // push_back stores a copy, so the deeper node has to go in before side is added to the tree;
    // added afterwards, it would be missing there.
    side.children.push_back(deeper);
    first.children.push_back(side);
}

// Stepping follows the line the current node is on. From node 1 the end is 3, through the first
// child, but from node 10 it is 11; going back from 11 passes 10 and 1 to the root. INT32_MAX and
// INT32_MIN stand for "to the end" and "to the start", so the step must be clamped without
// overflowing.
TEST(ShelfState, SteppingAlongTheLine) {
    ThreeGames t;
    ShelfLibrary lib = t.fx.context();
    ShelfState s;
    shelf_open_collection(s, lib, 0, t.set, false, 0, false);
    add_variation(s);
    std::vector<ShelfCommand> commands;
    struct Case {
        const char* name;
        std::uint64_t from;
        std::int32_t delta;
        std::uint64_t to;
    } cases[] = {
        {"one forward from the root", 0, 1, 1},
        {"to the end of the main line", 1, INT32_MAX, 3},
        {"to the end of the variation it is on", 10, INT32_MAX, 11},
        {"to the start", 11, INT32_MIN, 0},
        {"clamped past the end", 2, 40, 3},
        {"clamped before the start", 2, -40, 0},
        {"back along the variation", 11, -1, 10},
    };
    for (const Case& c : cases) {
        // 0 in the table stands for the root, whose id is taken from the record itself.
        const record::NodeId from = c.from == 0 ? s.open_game->record.root.id : record::node_id_from_number(c.from);
        // The start is set directly, not by selecting it, so each row is independent of where the
        // one before ended.
        s.open_game->current = from;
        shelf_step_line(s, lib, c.delta, commands);
        const record::NodeId to = c.to == 0 ? s.open_game->record.root.id : record::node_id_from_number(c.to);
        EXPECT_EQ(s.open_game->current, to) << c.name;
        // The note editor has to follow the current node, or text typed next would be stored on
        // the node just left.
        EXPECT_EQ(s.note_node, to) << c.name;
    }
}

TEST(ShelfState, SelectingANodeFlushesTheNoteOnce) {
    ThreeGames t;
    ShelfLibrary lib = t.fx.context();
    ShelfState s;
    shelf_open_collection(s, lib, 0, t.set, false, 0, false);
    std::vector<ShelfCommand> commands;
    const record::NodeId first = record::node_id_from_number(1);
    shelf_select_node(s, lib, first, commands);
    s.note_text = "nước hay  ";
    s.note_dirty = 3.0;
    // Cleared so that a position recorded by either of the next two calls would show up as a new
    // mark.
    s.reading_save_mark.reset();
    // The current node again: no note stored, no position recorded.
    shelf_select_node(s, lib, first, commands);
    EXPECT_TRUE(commands.empty());
    EXPECT_FALSE(s.reading_save_mark);
    // A node that is not in the tree is ignored too.
    shelf_select_node(s, lib, record::node_id_from_number(500), commands);
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(s.open_game->current, first);

    // A real move stores the pending note on the node being left, not on the one entered.
    shelf_select_node(s, lib, record::node_id_from_number(2), commands);
    ASSERT_EQ(commands.size(), 1u);
    // The command carries the text exactly as typed, with its trailing spaces, while the copy in
    // the open record is trimmed.
    EXPECT_EQ(commands[0], ShelfCommand(SaveNote{first, t.games[0], "nước hay  "}));
    EXPECT_FALSE(s.note_dirty);
    EXPECT_EQ(s.open_game->record.root.children[0].comment_mine, "nước hay");
    EXPECT_EQ(s.reading_save_mark, 0.0);
    // The editor now shows the note of node 2, which has none.
    EXPECT_EQ(s.note_text, "");
}

TEST(ShelfState, APagedRecordIsReadAgainAroundTheSelectedNode) {
    ThreeGames t;
    ShelfLibrary lib = t.fx.context();
    ShelfState s;
    shelf_open_collection(s, lib, 0, t.set, false, 0, false);
    std::vector<ShelfCommand> commands;
    // The view in hand stands for a page of a large tree: selecting reads the stored record.
    s.open_game->record.meta.extra.insert_or_assign("tsb.paged", base::Json(true));
    // The title is planted only in memory. The stored games have none, so an empty title after the
    // move proves that the record was read from the library again.
    s.open_game->record.meta.title = "trang cũ";
    shelf_select_node(s, lib, record::node_id_from_number(2), commands);
    EXPECT_EQ(s.open_game->record.meta.title, "");
    EXPECT_EQ(s.open_game->current, record::node_id_from_number(2));

    // Marked as a page once more so that the next selection has to read the record, this time
    // under a key the library does not know.
    s.open_game->record.meta.extra.insert_or_assign("tsb.paged", base::Json(true));
    s.game_key = "00000000-0000-4000-8000-00000000000a";  // gone from the library
    shelf_select_node(s, lib, record::node_id_from_number(3), commands);
    ASSERT_TRUE(s.dialog);
    EXPECT_EQ(s.dialog->text, "TSB-E02");
    // The read comes before the move: when it fails, the view stays on node 2 instead of pointing
    // into a tree it could not load.
    EXPECT_EQ(s.open_game->current, record::node_id_from_number(2));  // not changed
}

TEST(ShelfState, ReadingPositionsKeepTwoHundredCollections) {
    ThreeGames t;
    std::int64_t clock = 5'000;
    // The clock is captured by reference, so giving the variable a new value later moves the
    // library's time.
    ShelfLibrary lib = t.fx.context([&] { return std::optional<std::int64_t>(clock); });
    auto filled = [] {
        app::Reading r;
        // Times run from 100 to 299, except that number 7 gets 100 - 50 = 50. The oldest entry is
        // thus not the first one, which tells dropping by time from dropping by key order.
        for (int i = 0; i < 200; ++i)
            r.collections[fmt::format("loose:{}", 1000 + i)] = {"g", "00000000", 0, 1, 0, 100 + (i == 7 ? -50 : i)};
        return r;
    };
    ShelfState s;
    s.reading = filled();
    // The new position would be number 201, so one has to go, and it is the one with the smallest
    // time.
    shelf_open_collection(s, lib, 0, t.set, false, 0, false);
    EXPECT_EQ(s.reading->collections.size(), 200u);
    EXPECT_FALSE(s.reading->collections.contains("loose:1007"));  // read longest ago
    EXPECT_EQ(s.reading->collections.at(fmt::format("f:{}", t.set)).at, 5'000);
    // A collection already known never evicts.
    clock = 6'000;
    std::vector<ShelfCommand> commands;
    shelf_select_node(s, lib, record::node_id_from_number(1), commands);
    EXPECT_EQ(s.reading->collections.size(), 200u);
    // With 50 gone, loose:1000 at time 100 is the oldest and would be the next to drop. It stays
    // because the open collection's position is updated in place.
    EXPECT_TRUE(s.reading->collections.contains("loose:1000"));
    EXPECT_EQ(s.reading->collections.at(fmt::format("f:{}", t.set)).at, 6'000);
    // Without a wall clock the time is 0.
    ShelfLibrary no_clock = t.fx.context([] { return std::optional<std::int64_t>(); });
    shelf_select_node(s, no_clock, record::node_id_from_number(2), commands);
    // The position is still recorded without a clock, so the time falls from 6000 to 0 instead of
    // keeping the old value.
    EXPECT_EQ(s.reading->collections.at(fmt::format("f:{}", t.set)).at, 0);
}

TEST(ShelfState, SavingTheReadingStateRetriesAfterAFailure) {
    ThreeGames t;
    ShelfLibrary lib = t.fx.context();
    ShelfState s;
    shelf_open_collection(s, lib, 0, t.set, false, 0, false);
    EXPECT_FALSE(save_reading_when_due(s, t.fx.data_dir(), 1.0));  // not more than one second yet
    const auto missing = t.fx.data_dir() / "không có";
    EXPECT_FALSE(save_reading_when_due(s, missing, 1.5));
    EXPECT_EQ(s.reading_save_mark, 1.5);  // kept, a second later it tries again
    EXPECT_FALSE(save_reading_when_due(s, t.fx.data_dir(), 2.4));
    EXPECT_TRUE(save_reading_when_due(s, t.fx.data_dir(), 2.6));
    EXPECT_FALSE(s.reading_save_mark);
    EXPECT_EQ(app::load_reading_state(t.fx.data_dir()), *s.reading);
}

// A review needs the user's own tag and at least one move. Names are compared without surrounding
// spaces. The rows with one side "Bạn" and the other "Máy" come back as games against the machine;
// with the user on both sides or on neither, red counts as the human side.
TEST(ShelfState, ReviewRequests) {
    ThreeGames t;
    ShelfLibrary lib = t.fx.context();
    struct Case {
        const char* name;
        std::vector<std::string> tags;
        std::string red, black;
        bool moves;
        bool taken, vs_ai, human_red;
    } cases[] = {
        {"the user plays red", {"Của tôi"}, "Bạn", "Máy", true, true, true, true},
        {"the user plays black", {"Của tôi"}, " Máy ", " Bạn ", true, true, true, false},
        {"the user on both sides", {"Của tôi"}, "Bạn", "Bạn", true, true, false, true},
        {"no user", {"Của tôi"}, "A", "B", true, true, false, true},
        {"not the user's game", {"khác"}, "Bạn", "Máy", true, false, false, false},
        {"a game without moves", {"Của tôi"}, "Bạn", "Máy", false, false, false, false},
    };
    for (const Case& c : cases) {
        ShelfState s;
        shelf_open_collection(s, lib, 0, t.set, true, 1, false);
        ASSERT_TRUE(s.open_game);
        add_variation(s);
        auto& meta = s.open_game->record.meta;
        meta.tags = c.tags;
        meta.red = c.red;
        meta.black = c.black;
        // Has to come after add_variation, which needs the first move to hang its nodes on.
        if (!c.moves) s.open_game->record.root.children.clear();
        EXPECT_FALSE(shelf_take_pending_open(s)) << c.name;  // nothing asked
        s.review_requested = true;
        const auto review = shelf_take_pending_open(s);
        // The request is used up even when it is refused, so it is not answered again on the next
        // call.
        EXPECT_FALSE(s.review_requested) << c.name;
        ASSERT_EQ(review.has_value(), c.taken) << c.name;
        if (!review) continue;
        EXPECT_EQ(review->settings.vs_ai, c.vs_ai) << c.name;
        EXPECT_EQ(review->settings.human_red, c.human_red) << c.name;
        EXPECT_EQ(review->library_key, t.games[1]) << c.name;
        // The review starts at the last node of the main line, 3, although the variation ending in
        // 11 is also in the tree and is handed over with the record.
        EXPECT_EQ(review->current, record::node_id_from_number(3)) << c.name;  // end of the main line
        EXPECT_EQ(review->record, s.open_game->record) << c.name;
    }
}

TEST(ShelfState, ShelfTexturesAndTabs) {
    Context ctx;
    (void)ctx.textures().take_delta();
    // The bytes begin like a PNG but cannot be decoded. Loading still returns a valid handle,
    // backed by one transparent pixel, so callers always have something to draw for such data.
    const std::uint8_t not_png[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    const TextureHandle h = load_shelf_texture(ctx, "shelf-folder", not_png);
    ASSERT_TRUE(h);
    EXPECT_EQ(*ctx.textures().name_of(h.id()), "shelf-folder");
    // The call before the load emptied the list of pending uploads, so the single entry here
    // belongs to this texture.
    const TexturesDelta delta = ctx.textures().take_delta();
    ASSERT_EQ(delta.set.size(), 1u);
    EXPECT_EQ(delta.set[0].image->width, 1u);
    EXPECT_EQ(delta.set[0].image->height, 1u);
    EXPECT_EQ(delta.set[0].image->rgba, (std::vector<std::uint8_t>{0, 0, 0, 0}));

    ShelfState s;
    // These values differ from the ones expected after the switch, so a field that is not reset
    // shows up. A folder, page or selection from one tab must not carry over into the next.
    s.folder = 4;
    s.page = 2;
    s.show_all_folders = s.show_all_collections = true;
    s.selected = "f:4";
    shelf_switch_tab(s, ShelfTab::Shared);
    EXPECT_EQ(s.tab, ShelfTab::Shared);
    EXPECT_EQ(s.folder, 0u);
    EXPECT_EQ(s.page, 0u);
    EXPECT_FALSE(s.show_all_folders || s.show_all_collections || s.selected);
    EXPECT_EQ(shelf_tab_label(ShelfTab::Bookmarks), "Đánh dấu");
    EXPECT_EQ(shelf_dialog_title(ShelfDialog::Kind::NameOldGames), "Đặt tên cho ván cũ");
}

}  // namespace
}  // namespace velqa::screens
