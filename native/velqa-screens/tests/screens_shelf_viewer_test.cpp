// The record viewer's commentary for the current node and the switch to another entry.
#include <gtest/gtest.h>

#include "shelf_fixture.hpp"
#include "velqa-screens/shelf/shelf_viewer.hpp"

namespace velqa::screens {
namespace {

using shelf_testing::ShelfFixture;

// root - n1 - n2 - n3, current n3 unless moved.
ShelfState viewer(std::optional<std::string> root_comment, std::string game_comment = {}) {
    ShelfState s;
    s.open_game.emplace();
    record::CanonicalRecord& r = s.open_game->record;
    r.root.id = record::node_id_from_number(0);
    r.root.comment_external = std::move(root_comment);
    r.meta.game_comment = std::move(game_comment);
    // The pointer walks down the chain. It is set to the child stored in the vector, not the
    // moved-from local, and stays valid because each children vector receives a single push.
    record::RecordNode* at = &r.root;
    for (std::uint64_t i = 1; i <= 3; ++i) {
        record::RecordNode child;
        child.id = record::node_id_from_number(i);
        at->children.push_back(std::move(child));
        at = &at->children.back();
    }
    // After the loop this is n3, so the current node is three steps from the root.
    s.open_game->current = at->id;
    // The introduction as opening the entry derives it.
    if (!r.meta.game_comment.empty())
        s.intro = r.meta.game_comment;
    else if (r.root.comment_external)
        s.intro = *r.root.comment_external;
    return s;
}
// The lookup result is dereferenced unchecked, so n must be 0 to 3, the nodes that viewer()
// builds.
record::RecordNode& node(ShelfState& s, std::uint64_t n) {
    return *record::find_node_by_id_mut(s.open_game->record.root, record::node_id_from_number(n));
}

TEST(ShelfViewer, BranchErrorPrefersValidationErrors) {
    ShelfState s = viewer(std::nullopt);
    // The blocked text is shown while it stands alone. Once both keys are present on the node, the
    // errors text wins.
    node(s, 3).ext["validation.blocked"] = "chặn";
    EXPECT_EQ(commentary_view(s).branch_error, std::optional<std::string>("chặn"));
    node(s, 3).ext["validation.errors"] = "lỗi";
    EXPECT_EQ(commentary_view(s).branch_error, std::optional<std::string>("lỗi"));
    // An id that is found nowhere must give an empty view at step 0, not the error of the node
    // shown before.
    s.open_game->current = record::node_id_from_number(77);  // not in the tree
    const CommentaryView lost = commentary_view(s);
    EXPECT_FALSE(lost.branch_error);
    EXPECT_EQ(lost.step, 0u);
}

TEST(ShelfViewer, TheRootCommentIsTheKeyIdeaUnlessTheGameHasItsOwn) {
    // With no game comment, viewer() copies the root comment into the introduction. The same text
    // must then not come back as commentary.
    const CommentaryView only_root = commentary_view(viewer("gốc"));
    EXPECT_EQ(only_root.key_idea, std::optional<std::string>("gốc"));
    EXPECT_FALSE(only_root.commentary);  // shown once, no "Đầu bài"

    // Now the introduction is the game comment, so the root comment is free to be the commentary.
    // None of n1 to n3 has one, and the search back from n3 ends at step 0.
    const CommentaryView both = commentary_view(viewer("gốc", "cả ván"));
    EXPECT_EQ(both.key_idea, std::optional<std::string>("cả ván"));
    EXPECT_EQ(both.commentary, std::optional<std::string>("gốc"));
    EXPECT_EQ(both.commentary_step, 0u);
}

TEST(ShelfViewer, TheNearestCommentSkipsMarkupOnlyOnesAndSaysWhereItIs) {
    ShelfState s = viewer(std::nullopt);
    node(s, 1).comment_external = "mở";
    // This is empty once the tags are stripped, so n3 counts as having no comment. n2 has none
    // either, and the text comes from n1 while the view's own step stays 3.
    node(s, 3).comment_external = "[b][/b]";
    CommentaryView v = commentary_view(s);
    EXPECT_EQ(v.commentary, std::optional<std::string>("mở"));
    EXPECT_EQ(v.commentary_step, 1u);
    EXPECT_FALSE(v.commentary_here);  // "Xem thế cờ ở bước 1  →" is offered
    EXPECT_EQ(v.step, 3u);
    node(s, 3).comment_external = "[b]đây[/b]";
    v = commentary_view(s);
    EXPECT_TRUE(v.commentary_here);
    EXPECT_EQ(v.commentary, std::optional<std::string>("đây"));

    // Without any comment the optional parts stay unset, yet the step is still counted.
    const CommentaryView empty = commentary_view(viewer(std::nullopt));
    EXPECT_FALSE(empty.key_idea || empty.commentary || empty.branch_error);
    EXPECT_EQ(empty.step, 3u);
}

TEST(ShelfViewer, ReopeningPastTheEndOpensTheLastAndSendsThePendingNote) {
    ShelfFixture fx;
    const std::uint32_t set = fx.collection(0, "Tập");
    for (int i = 0; i < 3; ++i) fx.game({.n = i, .folders = {set}});
    fx.commit();
    const ShelfLibrary lib = fx.context();
    ShelfState s;
    shelf_open_collection(s, lib, 0, set, false, 0, false);
    s.toc_panel_open = false;
    // A note text with a dirty time is an edit that has not been sent yet; the switch has to turn
    // it into a command before the text is replaced.
    s.note_text = "ghi";
    s.note_dirty = 1.0;
    // Copied before the switch, because the state's key changes with the entry and the note must
    // be saved under the one it was written for.
    const std::string first = s.game_key;
    std::vector<ShelfCommand> commands;
    // With three entries the last index is 2, so 99 is brought down to 2 instead of being refused.
    shelf_reopen_entry(s, lib, 99, commands);
    EXPECT_EQ(s.index, 2u);
    EXPECT_FALSE(s.toc_panel_open);  // the layout stays
    EXPECT_TRUE(s.lesson_panel_open);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(std::get<SaveNote>(commands[0]).game, first);
    EXPECT_FALSE(s.note_dirty);

    // With no open entry there is nothing to reopen, and the call must not open one.
    ShelfState closed;
    shelf_reopen_entry(closed, lib, 1, commands);
    EXPECT_FALSE(closed.open_game);
}

}  // namespace
}  // namespace velqa::screens
