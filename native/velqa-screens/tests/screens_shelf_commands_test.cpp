/*
 * Applies shelf commands to a library built by ShelfFixture and checks the outcome each returns,
 * the marks it leaves on ShelfState and the data it stores. The fixture's setup is committed
 * first, then the command goes through apply_shelf_command, and a test that reads edits back
 * reopens the library before it looks. A stale collection_cache and a dropped search_results are
 * the signs that a command reported a library change. Commands that need the surrounding program,
 * such as a file picker or an export, return an outcome naming the follow-up.
 */
#include <gtest/gtest.h>

#include "shelf_fixture.hpp"
#include "velqa-app/library/library_export.hpp"
#include "velqa-app/library/shelf.hpp"
#include "velqa-screens/shelf/shelf_commands.hpp"
#include "velqa-screens/shelf/shelf_state.hpp"
#include "velqa-tsb/library2.hpp"

namespace velqa::screens {
namespace {

using shelf_testing::GameSpec;
using shelf_testing::ShelfFixture;
namespace out = shelf_outcome;

// Gives the failure's message, or a marker text for another outcome, so a comparison fails with a
// readable value instead of reading through a null pointer.
std::string failure_text(const ShelfOutcome& o) {
    const auto* f = std::get_if<out::Failed>(&o);
    return f ? f->message : std::string("<not failed>");
}

// A state whose cached table and search show whether a command marked the library changed.
ShelfState watched_state() {
    ShelfState s;
    // An empty cache still counts as present. Without it the check that a command dropped the
    // search would pass on a fresh state for no reason.
    s.search_results = ShelfSearchCache{};
    return s;
}

TEST(ShelfCommands, FolderEditsCommitAndMarkTheShelfChanged) {
    ShelfFixture fx;
    const std::uint32_t top = fx.folder(0, "Khai cuộc");
    const std::uint32_t set = fx.collection(0, "Tập cũ");
    fx.commit();
    ShelfState s = watched_state();
    ASSERT_EQ(apply_shelf_command(s, fx.library(), CreateFolder{top, "Pháo đầu"}), ShelfOutcome(out::Done{}));
    EXPECT_TRUE(s.collection_cache.stale);
    EXPECT_FALSE(s.search_results);
    // The author's name has spaces around it on purpose; it is stored trimmed.
    ASSERT_EQ(apply_shelf_command(s, fx.library(), CreateCollection{top, "Tập mới", "  Hồ Vinh  "}),
              ShelfOutcome(out::Done{}));
    ASSERT_EQ(apply_shelf_command(s, fx.library(), RenameFolder{set, "Tập đổi tên"}), ShelfOutcome(out::Done{}));
    // Topics are trimmed, blanks are dropped, and a repeat is dropped after trimming, with the
    // first order kept: four entries become "trung cục" and "tàn cục".
    ASSERT_EQ(apply_shelf_command(s, fx.library(), SetTopics{set, {" trung cục ", "", "tàn cục", "trung cục"}}),
              ShelfOutcome(out::Done{}));
    // A name the library refuses comes back as its error text, nothing committed.
    EXPECT_EQ(failure_text(apply_shelf_command(s, fx.library(), CreateFolder{top, "Pháo đầu"})), "TSB-E16");
    // top is a plain folder, and topics can be set on a collection only.
    EXPECT_EQ(failure_text(apply_shelf_command(s, fx.library(), SetTopics{top, {"x"}})), "TSB-E16");

    // Nothing here calls fx.commit() after the commands, so what the reopened library holds was
    // committed by the commands themselves.
    fx.reopen();
    std::map<std::string, const tsb::Folder*> by_name;
    // The map points into the library's folder cache, so the library must not be edited or
    // reopened while the map is in use.
    for (const auto& [id, f] : tsb::folder_cache(fx.lib()).folders) by_name[f.name] = &f;
    // The ASSERT comes before the lookups because operator[] on a missing name would insert a null
    // pointer.
    ASSERT_TRUE(by_name.contains("Pháo đầu"));
    EXPECT_EQ(by_name["Pháo đầu"]->parent, top);
    EXPECT_FALSE(by_name["Pháo đầu"]->collection);
    ASSERT_TRUE(by_name.contains("Tập mới") && by_name["Tập mới"]->collection);
    EXPECT_EQ(by_name["Tập mới"]->collection->author, "Hồ Vinh");
    EXPECT_TRUE(by_name["Tập mới"]->collection->tags.empty());
    ASSERT_TRUE(by_name.contains("Tập đổi tên") && by_name["Tập đổi tên"]->collection);
    EXPECT_EQ(by_name["Tập đổi tên"]->collection->tags, (std::vector<std::string>{"trung cục", "tàn cục"}));
}

TEST(ShelfCommands, ReadOnlyLibraryRefusesNewFoldersAndNotes) {
    ShelfFixture fx;
    const std::string game = fx.game({.n = 1});
    fx.commit();
    // Set after the commit, since building the fixture needs a library that can be written.
    fx.lib().container.read_only = true;
    ShelfState s;
    EXPECT_EQ(failure_text(apply_shelf_command(s, fx.library(), CreateFolder{0, "a"})), "TSB-E19");
    EXPECT_EQ(failure_text(apply_shelf_command(s, fx.library(), CreateCollection{0, "a", ""})), "TSB-E19");
    EXPECT_EQ(failure_text(apply_shelf_command(s, fx.library(),
                                               SaveNote{record::node_id_from_number(1), game, "ghi chú"})),
              "TSB-E19");
    // A refused command must not make the shelf rebuild its table.
    EXPECT_FALSE(s.collection_cache.stale);
}

// A folder that came from an import, told by its "src.format" entry, gets "app.placed" = "1" when
// it is moved, unless the new parent is itself an import without that mark; then the mark is
// removed. Other folders get no mark.
TEST(ShelfCommands, MovingImportFoldersSetsAndClearsThePlacementMark) {
    ShelfFixture fx;
    const std::map<std::string, std::string> imported{{"src.format", "pgn"}};
    const std::uint32_t unplaced_parent = fx.folder(0, "Nhập chưa xếp", imported);
    const std::uint32_t placed_parent = fx.folder(0, "Nhập đã xếp", {{"src.format", "pgn"}, {"app.placed", "1"}});
    const std::uint32_t plain_parent = fx.folder(0, "Thường");
    const std::uint32_t moving = fx.folder(unplaced_parent, "Giải 2023", imported);
    const std::uint32_t plain = fx.folder(0, "Riêng", {{"note", "x"}});
    fx.commit();

    struct Case {
        const char* name;
        std::uint32_t folder, parent;
        // Empty means that the key is absent, not that it holds an empty text.
        std::optional<std::string> placed;  // the mark after the move
    } cases[] = {
        {"to the top level", moving, 0, "1"},
        {"back under an unplaced import", moving, unplaced_parent, std::nullopt},
        {"under a placed import", moving, placed_parent, "1"},
        {"under a plain folder", moving, plain_parent, "1"},
        {"a folder not made by an import", plain, plain_parent, std::nullopt},
    };
    // The rows run in order on one library: the second row can show the mark being cleared only
    // because the first has set it.
    for (const Case& c : cases) {
        // A fresh state for each row, so a stale mark left by an earlier move cannot satisfy the
        // check.
        ShelfState s = watched_state();
        ASSERT_EQ(apply_shelf_command(s, fx.library(), MoveFolder{c.folder, c.parent}), ShelfOutcome(out::Done{}))
            << c.name;
        EXPECT_TRUE(s.collection_cache.stale) << c.name;
        fx.reopen();
        const tsb::Folder* f = fx.find_folder(c.folder);
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(f->parent, c.parent) << c.name;
        const auto mark = f->provenance.find("app.placed");
        EXPECT_EQ(mark == f->provenance.end() ? std::nullopt : std::optional(mark->second), c.placed) << c.name;
    }
    // The plain folder's own entries come through the move unchanged, with no mark added.
    EXPECT_EQ(fx.find_folder(plain)->provenance, (std::map<std::string, std::string>{{"note", "x"}}));
    ShelfState s;
    // A folder cannot become its own parent.
    EXPECT_EQ(failure_text(apply_shelf_command(s, fx.library(), MoveFolder{plain_parent, plain_parent})), "TSB-E16");
}

TEST(ShelfCommands, DeletingTheShownFolderOrAnAncestorSendsTheShelfToTheTop) {
    struct Case {
        const char* name;
        int shown;  // 0 the deleted folder, 1 a folder inside it, 2 an unrelated folder
        bool back_to_top;
    } cases[] = {{"the shown folder", 0, true}, {"an ancestor", 1, true}, {"another folder", 2, false}};
    for (const Case& c : cases) {
        ShelfFixture fx;
        const std::uint32_t doomed = fx.folder(0, "Xóa");
        const std::uint32_t inner = fx.folder(doomed, "Trong");
        const std::uint32_t other = fx.folder(0, "Khác");
        // The game sits in a collection inside the inner folder, so the deletion has to reach down
        // through three levels to find it.
        const std::uint32_t set = fx.collection(inner, "Tập");
        const std::string game = fx.game({.n = 2, .folders = {set}});
        fx.commit();
        ShelfState s;
        // Each row deletes the same folder and differs only in which folder the shelf shows at
        // that moment.
        s.folder = c.shown == 0 ? doomed : c.shown == 1 ? inner : other;
        ASSERT_EQ(apply_shelf_command(s, fx.library(), DeleteFolder{doomed, true}), ShelfOutcome(out::Done{}))
            << c.name;
        // Folder 0 is the top level. A shelf showing an unrelated folder stays where it is.
        EXPECT_EQ(s.folder, c.back_to_top ? 0u : other) << c.name;
        fx.reopen();
        EXPECT_FALSE(fx.find_folder(doomed)) << c.name;
        EXPECT_FALSE(fx.find_folder(inner)) << c.name;
        const auto summary = tsb::library_record_summary(fx.lib(), game);
        ASSERT_TRUE(summary) << c.name;
        // The record is still found after its folders are gone: its game went to the trash and was
        // not purged.
        EXPECT_TRUE(summary->trashed) << c.name;
    }
}

// A line of horse moves back and forth, long enough for the node search to page.
record::CanonicalRecord long_line(std::size_t plies, std::uint64_t first_id) {
    // Takes its metadata from the fixture's record and replaces the moves with a single line. The
    // move at index i gets the id first_id + i.
    record::CanonicalRecord r = shelf_testing::fixture_record({.n = 0});
    r.root.children.clear();
    // After these four plies both horses are back on their squares, so the cycle can repeat to any
    // length.
    static const char* cycle[] = {"h0g2", "h9g7", "g2h0", "g7h9"};
    record::RecordNode* at = &r.root;
    for (std::size_t i = 0; i < plies; ++i) {
        record::RecordNode child;
        child.id = record::node_id_from_number(first_id + i);
        child.move_uci = cycle[i % 4];
        at->children.push_back(std::move(child));
        // The pointer stays valid because a node's list of children is not touched again once the
        // walk has gone down into its child.
        at = &at->children.back();
    }
    return r;
}

// Reads a note back from the stored game. An empty result means no note, or a failed read, which
// is then also reported by the EXPECTs.
std::optional<std::string> stored_note(ShelfFixture& fx, const std::string& game, const record::NodeId& node) {
    auto rec = app::open_library_game(fx.library(), game, std::nullopt);
    // The message is built only when the check fails, so error() is not read on a good result.
    EXPECT_TRUE(rec) << rec.error();
    if (!rec) return std::nullopt;
    // The root is compared by its own id before the tree below it is searched.
    const record::RecordNode* n = rec->root.id == node ? &rec->root : record::find_node_by_id(rec->root, node);
    EXPECT_TRUE(n);
    return n ? n->comment_mine : std::nullopt;
}

TEST(ShelfCommands, SaveNoteStoresTrimmedNotesAndRaisesTheRevision) {
    ShelfFixture fx;
    const std::string game = fx.game({.n = 3});
    // Node ids far from their ordinals: only the page-by-page search finds the 130th node.
    auto added = tsb::add_game_record(fx.lib(), long_line(140, 5000), tsb::AddOptions{});
    ASSERT_TRUE(added);
    const std::string deep = added->game_id;
    fx.commit();
    {
        auto stored = tsb::resolve_stored_record(fx.lib(), game);
        // Both layers are checked, the result and the record inside it, before the record is
        // changed.
        ASSERT_TRUE(stored && *stored);
        (*stored)->revision = "41";
        ASSERT_TRUE(tsb::put_record_and_index(fx.lib(), **stored));
        fx.commit();
    }
    const record::NodeId first = record::node_id_from_number(1);
    const record::NodeId second = record::node_id_from_number(2);
    ShelfState s = watched_state();
    // Trimming works at the end only: "  nước hay \n " keeps its two leading spaces. A note of
    // nothing but spaces removes the stored one, which the second row can show because the first
    // has just set it. A default NodeId is the root.
    struct Case {
        const char* name;
        std::string game;
        record::NodeId node;
        std::string note;
        std::optional<std::string> stored;
    } cases[] = {
        {"spaces on both sides keep the leading ones", game, first, "  nước hay \n ", "  nước hay"},
        {"only spaces remove the note", game, first, " \t ", std::nullopt},
        {"another node", game, second, "ghi chú", "ghi chú"},
        {"the root", game, record::NodeId{}, "gốc", "gốc"},
        {"a node found on the second page", deep, record::node_id_from_number(5000 + 129), "sâu", "sâu"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(apply_shelf_command(s, fx.library(), SaveNote{c.node, c.game, c.note}), ShelfOutcome(out::Done{}))
            << c.name;
        // Reopened after each save, so the note is read from what the command committed.
        fx.reopen();
        EXPECT_EQ(stored_note(fx, c.game, c.node), c.stored) << c.name;
    }
    // The note commands never touch the shelf state.
    EXPECT_FALSE(s.collection_cache.stale);
    EXPECT_TRUE(s.search_results);

    auto revision = [&] { return (*tsb::resolve_stored_record(fx.lib(), game))->revision; };
    // Four of the five rows save on this game, including the one that removes a note, so 41
    // becomes 45. The fifth raises the other game's revision.
    EXPECT_EQ(revision(), "45");  // 41, then one per note saved on the game
    // A node that is not in the record: nothing written.
    ASSERT_EQ(apply_shelf_command(s, fx.library(), SaveNote{record::node_id_from_number(777), game, "x"}),
              ShelfOutcome(out::Done{}));
    fx.reopen();
    EXPECT_EQ(revision(), "45");
}

TEST(ShelfCommands, SaveNoteFailures) {
    ShelfFixture fx;
    const std::string game = fx.game({.n = 4});
    const std::string purged = fx.game({.n = 5});
    fx.commit();
    const tsb::Uuid purged_id = *tsb::uuid_from_text(purged);
    // The game is trashed before it is purged, and each call takes a list of ids, here a span over
    // a single one.
    ASSERT_TRUE(tsb::change_trash_state(fx.lib(), std::span(&purged_id, 1), tsb::TrashOp::Trash));
    ASSERT_TRUE(tsb::change_trash_state(fx.lib(), std::span(&purged_id, 1), tsb::TrashOp::Purge));
    fx.commit();
    record::NodeId bad_node;
    // The dash is not a base-36 digit, so the id cannot be turned into a number.
    bad_node.bytes = {'0', '0', '0', '-', '0', '0', '0', '1'};
    const record::NodeId one = record::node_id_from_number(1);
    struct Case {
        const char* name;
        SaveNote cmd;
        std::string message;
    } cases[] = {
        {"a game key that is no id", {one, "ván-1", "x"}, "Khóa kỳ phổ không hợp lệ"},
        {"a missing record", {one, "00000000-0000-4000-8000-000000000000", "x"}, "TSB-E02"},
        {"a purged record", {one, purged, "x"}, "TSB-E02"},
        {"a node id that is no base-36 number", {bad_node, game, "x"}, "TSB-E16"},
    };
    ShelfState s;
    for (const Case& c : cases)
        EXPECT_EQ(failure_text(apply_shelf_command(s, fx.library(), c.cmd)), c.message) << c.name;
    // Comes last because the rows above need the open library. Without a path and a stored error
    // the general text is used; a stored error, set below, takes its place.
    fx.library().active_path.reset();
    fx.library().open_error.reset();
    EXPECT_EQ(failure_text(apply_shelf_command(s, fx.library(), SaveNote{one, game, "x"})), app::kStoreNotOpen);
    fx.library().open_error = "kho cần mật khẩu";
    EXPECT_EQ(failure_text(apply_shelf_command(s, fx.library(), SaveNote{one, game, "x"})), "kho cần mật khẩu");
}

TEST(ShelfCommands, NameMyGamesTitlesTheUsersGames) {
    ShelfFixture fx;
    const std::vector<std::string> mine{"Của tôi"};
    // 23:30 UTC on 4 January 2024 is already the 5th in Vietnam.
    const std::int64_t late = 1'704'411'000'000;
    // "Bạn" marks the user's side and gives "Đấu", the opponent and the colour; with "Bạn" on both
    // sides red is taken. A missing name gives way to the plain pair with "?", and two missing
    // names to "Ván tự chơi". The day comes from the modification time, and is left off when the
    // game has its own date or the time is 0.
    struct Case {
        const char* name;
        GameSpec spec;
        std::string title;
    } cases[] = {
        {"user plays red", {.red = "Bạn", .black = "Khách", .modified = late}, "Đấu Khách · cầm Đỏ · 05/01/2024"},
        {"user plays black", {.red = "Khách", .black = "Bạn", .modified = late}, "Đấu Khách · cầm Xanh · 05/01/2024"},
        {"empty red name", {.red = "", .black = "Bạn", .modified = late}, "? – Bạn · 05/01/2024"},
        {"both names empty", {.red = " ", .black = "", .modified = late}, "Ván tự chơi · 05/01/2024"},
        {"user on both sides", {.red = "Bạn", .black = "Bạn", .modified = late}, "Đấu Bạn · cầm Đỏ · 05/01/2024"},
        {"a dated game", {.red = "Bạn", .black = "Khách", .date = "2023.05.07", .modified = late}, "Đấu Khách · cầm Đỏ"},
        {"no modification time", {.red = "An", .black = "Bình", .modified = 0}, "An – Bình"},
    };
    std::vector<std::string> ids;
    int n = 10;
    // By reference, because the loop fills in what the rows have in common. The title has spaces
    // around it to show that the provisional title is matched trimmed.
    for (Case& c : cases) {
        c.spec.n = n++;
        c.spec.title = " Ván của tôi ";
        c.spec.tags = mine;
        ids.push_back(fx.game(c.spec));
    }
    // Has the provisional title but not the tag, so it must keep its title and stay out of the
    // count of 7.
    const std::string untagged = fx.game({.n = n++, .title = "Ván của tôi"});
    fx.commit();
    ShelfState s = watched_state();
    const ShelfOutcome named = apply_shelf_command(s, fx.library(), NameMyGames{});
    ASSERT_EQ(named, ShelfOutcome(out::Done{})) << failure_text(named);
    ASSERT_TRUE(s.dialog);
    EXPECT_EQ(s.dialog->text, "Đã đặt tên cho 7 ván. Nước đi, ghi chú và thẻ giữ nguyên.");
    EXPECT_TRUE(s.collection_cache.stale);
    fx.reopen();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto rec = app::open_library_game(fx.library(), ids[i], std::nullopt);
        ASSERT_TRUE(rec) << cases[i].name;
        EXPECT_EQ(rec->meta.title, cases[i].title) << cases[i].name;
        EXPECT_EQ(rec->meta.tags, mine) << cases[i].name;
    }
    EXPECT_EQ(app::open_library_game(fx.library(), untagged, std::nullopt)->meta.title, "Ván của tôi");

    // Nothing left to name: the notice says so, and the command still commits.
    fx.lib().changed = true;
    ShelfState again;
    ASSERT_EQ(apply_shelf_command(again, fx.library(), NameMyGames{}), ShelfOutcome(out::Done{}));
    EXPECT_EQ(again.dialog->text, "Không còn ván nào mang tên tạm \"Ván của tôi\".");
    // The flag was raised by hand above, so finding it lowered shows that a commit took place with
    // nothing renamed.
    EXPECT_FALSE(fx.lib().changed);
}

TEST(ShelfCommands, NameMyGamesStoppedByAFailureKeepsAndReportsWhatItNamed) {
    ShelfFixture fx;
    // The game has a date of its own, so the expected title carries no day and does not depend on
    // the modification time.
    const std::string first = fx.game({.n = 40, .red = "Bạn", .black = "Khách", .title = "Ván của tôi",
                                       .tags = {"Của tôi"}, .date = "2024"});
    fx.commit();
    // A row of the cached list whose game is gone stops the loop after the first.
    app::GameListRow gone = fx.library().game_list.front();
    // A well-formed id with no record behind it. The rest of the row is copied from the good game,
    // so it passes the same test for title and tag and fails only when its game is opened.
    gone.key = "00000000-0000-4000-8000-000000000001";
    // Added at the end, so the good game is renamed before the loop meets the bad row.
    fx.library().game_list.push_back(gone);
    ShelfState s;
    const std::string message = failure_text(apply_shelf_command(s, fx.library(), NameMyGames{}));
    // Only the opening is compared; the text after the colon is the cause of the stop.
    EXPECT_TRUE(message.starts_with("Đã đặt tên cho 1 ván rồi dừng: ")) << message;
    fx.reopen();
    // The first rename survives the reopening, so it was committed even though the command
    // reported a failure.
    EXPECT_EQ(app::open_library_game(fx.library(), first, std::nullopt)->meta.title, "Đấu Khách · cầm Đỏ");
}

TEST(ShelfCommands, ShareCollectionAndHandOvers) {
    ShelfFixture fx;
    const std::uint32_t set = fx.collection(0, "Tập: \"hay\" nhất");
    fx.commit();
    ShelfState s;
    // "loose:" keys get a message of their own, and folder 0, the top level, is refused as a
    // collection. A missing folder such as 999 is still handed over, with an empty title. The
    // remaining commands pass their folder id through.
    struct Case {
        const char* name;
        ShelfCommand cmd;
        ShelfOutcome outcome;
    } cases[] = {
        {"a loose key", ShareCollection{"loose:3"},
         out::Failed{"Ván lẻ chưa thuộc tập nào — hãy đưa vào một tập trước khi chia sẻ"}},
        {"folder 0", ShareCollection{"f:0"}, out::Failed{"Tập không hợp lệ"}},
        {"no key", ShareCollection{"x"}, out::Failed{"Tập không hợp lệ"}},
        {"a collection", ShareCollection{fmt::format("f:{}", set)}, out::ExportCollection{"Tập: \"hay\" nhất", set}},
        {"a missing folder", ShareCollection{"f:999"}, out::ExportCollection{"", 999}},
        {"import files", ImportFilesInto{7}, out::PickFilesToImport{7}},
        {"import a folder", ImportFolderInto{8}, out::PickFolderToImport{8}},
        {"compose", ComposeRecordIn{9}, out::ComposeRecord{9}},
        {"library manager", OpenLibraryManager{}, out::ShowLibraryManager{}},
        {"leave", LeaveShelf{}, out::CloseShelf{}},
    };
    for (const Case& c : cases) EXPECT_EQ(apply_shelf_command(s, fx.library(), c.cmd), c.outcome) << c.name;
    // One state served all the rows, so this covers each of them: handing work over does not count
    // as a library change.
    EXPECT_FALSE(s.collection_cache.stale);
    // The save dialog's name is made safe; the report keeps the title.
    EXPECT_EQ(shelf_export_file_name({"Tập: \"hay\" nhất", set}), "Tập_ _hay_ nhất.tsb");
    EXPECT_EQ(shelf_export_report("Tập: \"hay\"", 12, "/tmp/a.tsb"), "Đã xuất tập \"Tập: \"hay\"\" (12 ván) → /tmp/a.tsb");
}

TEST(ShelfCommands, ExportFileStem) {
    const std::string long_title = std::string(118, 'a') + "ệ";  // 121 bytes: over the limit
    // Characters that file names cannot carry become one underscore each, control characters are
    // dropped, and spaces and dots are stripped from both ends but kept inside, as in ".._..". If
    // nothing is left the stem is "ky-pho". A title over 120 bytes is replaced by that too, not
    // cut: 118 + 3 = 121 bytes is too long, while 116 + 1 + 3 = 120 is kept whole.
    struct Case {
        std::string title, stem;
    } cases[] = {
        {"Giải ../../etc/passwd", "Giải .._.._etc_passwd"},
        {"a\\b:c*d?e\"f<g>h|i/j", "a_b_c_d_e_f_g_h_i_j"},
        {" .ẩn. ", "ẩn"},
        {"dòng\nmới\x7f", "dòngmới"},
        {"...", "ky-pho"},
        {"", "ky-pho"},
        {long_title, "ky-pho"},
        {std::string(116, 'b') + " ệ", std::string(116, 'b') + " ệ"},
    };
    for (const Case& c : cases) EXPECT_EQ(app::export_file_stem(c.title), c.stem) << c.title;
}

}  // namespace
}  // namespace velqa::screens
