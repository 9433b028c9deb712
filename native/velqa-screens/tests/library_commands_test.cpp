// The library commands on the fixture library, a table per group: each case checks the
// outcome or message and what a fresh start reads from the store afterwards.
#include "library_fixture.hpp"

#include "velqa-app/library/library_export.hpp"
#include "velqa-formats/artifact.hpp"
#include "velqa-tsb/library2.hpp"

#include <gtest/gtest.h>

namespace velqa::screens::testing {
namespace {

using Cmd = LibraryCommand;

// Returns nothing when the library holds no record under the key, which is how the tests recognise
// a purged game. Pass a reopened state to see what was saved, not what is in memory.
std::optional<tsb::RecordSummary> summary_of(app::LibraryState& s, const std::string& key) {
    return tsb::library_record_summary(s.active, key);
}

// GoogleTest builds a new instance for each test, so no test sees another's changes. The keys are
// read from fx while the members are initialised, so fx has to stay declared before them.
struct LibraryCommands : ::testing::Test {
    FixtureLibrary fx;
    std::string k1 = fx.game["own-1"], k2 = fx.game["own-2"], k3 = fx.game["own-3"];
};

TEST(LibraryCommandKeys, KeysSizesAndTags) {
    EXPECT_EQ(game_keys_to_ids({}).value().size(), 0u);
    // The dashed form and the bare upper-case form are both accepted, so neither hyphens nor
    // letter case matter.
    EXPECT_TRUE(game_keys_to_ids({"0190aaaa-bbbb-7ccc-8ddd-000000000001", "0190AAAABBBB7CCC8DDD000000000001"}));
    // In turn: too short, a digit that is not hexadecimal, and a library prefix before the id.
    // Each is paired with a good key, since one bad key fails the whole list.
    for (const char* bad : {"0190aaaa", "0190aaaa-bbbb-7ccc-8ddd-00000000000g", "lib/0190aaaabbbb7ccc8ddd000000000001"})
        EXPECT_EQ(game_keys_to_ids({"0190aaaa-bbbb-7ccc-8ddd-000000000001", bad}).error(), "Khóa kỳ phổ không hợp lệ");
    // The unit is chosen from the bytes before rounding: one byte short of a MiB is still written
    // in KiB and rounds up to 1024.
    EXPECT_EQ(library_size_text(1'048'575), "1024 KiB");
    EXPECT_EQ(library_size_text(1'048'576), "1.0 MiB");
    EXPECT_EQ(library_size_text(0), "0 KiB");
    EXPECT_EQ(Cmd(Cmd::DismissNotice{}).tag(), 42u);
    EXPECT_EQ(Cmd(Cmd::SetFilter{}).tag(), 0u);
    EXPECT_EQ(Cmd(Cmd::ExportGames{}).tag(), 38u);
}

// These commands change only the view state or hand an outcome back to the caller, so they need no
// valid game key.
TEST_F(LibraryCommands, ScreenOnlyCommandsTouchNoLibrary) {
    LibraryFilter f;
    f.text = "pháo";
    EXPECT_TRUE(std::holds_alternative<LibraryOutcome::Done>(fx.run(Cmd::SetFilter{f})->value));
    EXPECT_EQ(fx.view.filter.text, "pháo");
    // The first toggle adds the folder to the expanded set and the second takes it out again.
    fx.run(Cmd::ToggleFolderExpanded{3});
    EXPECT_TRUE(fx.view.expanded_folders.contains(3));
    fx.run(Cmd::ToggleFolderExpanded{3});
    EXPECT_FALSE(fx.view.expanded_folders.contains(3));
    fx.view.notice = LibraryNotice{"t", {}};
    fx.view.preview = GamePreview{};
    fx.run(Cmd::DismissNotice{});
    fx.run(Cmd::ClosePreview{});
    // Holds only when both the notice and the preview are cleared.
    EXPECT_FALSE(fx.view.notice || fx.view.preview);
    // The key here is not a valid one and the command still succeeds: it is passed on in the
    // outcome with the edit flag set.
    auto edit = fx.run(Cmd::EditGame{"bất kỳ"});
    EXPECT_EQ(std::get<LibraryOutcome::OpenGame>(edit->value).edit, true);
    EXPECT_EQ(std::get<LibraryOutcome::ImportBook>(fx.run(Cmd::ImportBook{5})->value).kind, 5);
    EXPECT_FALSE(std::get<LibraryOutcome::SetImportEncoding>(fx.run(Cmd::SetImportEncoding{})->value).encoding);
    EXPECT_EQ(std::get<LibraryOutcome::ExportStore>(fx.run(Cmd::ExportStore{"pw"})->value).password, "pw");
    // A hit naming a game never touches the library.
    app::CatalogSearchHit hit{"lib-id", "Kho", "nhãn", "game-id", std::nullopt};
    auto open = fx.run(Cmd::OpenSearchHit{hit});
    // The library id and the game id of the hit are joined with a slash to form the key.
    EXPECT_EQ(std::get<LibraryOutcome::OpenGame>(open->value).key, "lib-id/game-id");
}

// The rows run in order on one library and build on each other: k2 and k3 go to the trash, k3
// comes back, k2 is purged, and k3 is then filed. Moving a row changes the counts of later ones.
TEST_F(LibraryCommands, GameEdits) {
    struct Case {
        const char* name;
        Cmd command;
        std::string message;  // "" for Done, "error: ..." for a failure
    } cases[] = {
        {"stars above 5 store 5", Cmd::SetStars{{k1}, 9}, ""},
        {"a blank tag fails first", Cmd::AddTag{{}, "   "}, "error: Tag trống"},
        {"tag two games", Cmd::AddTag{{k1, k2}, " mới "}, "Đã gắn tag cho 2 ván"},
        {"a bad key changes nothing", Cmd::AddTag{{k3, "xyz"}, "hỏng"}, "error: Khóa kỳ phổ không hợp lệ"},
        {"remove the tag again", Cmd::RemoveTag{{k2}, "mới"}, ""},
        {"blank removal", Cmd::RemoveTag{{k2}, ""}, "error: Tag trống"},
        {"empty trash list", Cmd::TrashGames{{}}, "Đã đưa 0 ván vào Thùng rác"},
        {"trash two", Cmd::TrashGames{{k2, k3}}, "Đã đưa 2 ván vào Thùng rác"},
        {"restore one", Cmd::RestoreGames{{k3}}, "Đã khôi phục 1 ván"},
        {"purge the trashed", Cmd::PurgeGames{{k2}}, "Đã xóa hẳn 1 ván"},
        {"file into a folder", Cmd::MoveGamesToFolder{{k3}, fx.folder["Tàn cuộc"]}, "Đã chuyển 1 ván"},
        {"and out of another", Cmd::RemoveGamesFromFolder{{k3}, fx.folder["Pháo đầu"]}, ""},
        {"keep both", Cmd::KeepBothDuplicates{{k1}}, ""},
        {"empty the trash", Cmd::EmptyTrash{}, "Đã dọn 1 ván khỏi Thùng rác"},
    };
    // Each command is moved out of the table, as it runs once; the row's name and message stay
    // usable.
    for (Case& c : cases) EXPECT_EQ(message(fx.run(std::move(c.command))), c.message) << c.name;

    // From here on everything is read from a reopened library, so a change that was reported but
    // not saved would show.
    app::LibraryState again = fx.reopen();
    auto s1 = summary_of(again, k1);
    ASSERT_TRUE(s1);
    // Nine stars were asked for; the value is held at the upper limit of five and not refused.
    EXPECT_EQ(s1->user_stars, 5);
    EXPECT_NE(std::find(s1->tags.begin(), s1->tags.end(), "mới"), s1->tags.end());
    EXPECT_FALSE(summary_of(again, k2).has_value());  // purged
    auto s3 = summary_of(again, k3);
    ASSERT_TRUE(s3);
    EXPECT_FALSE(s3->trashed);
    // The exact list matters: k3 is in the new folder and no longer in "Pháo đầu".
    EXPECT_EQ(s3->folders, std::vector<std::uint32_t>{fx.folder["Tàn cuộc"]});
    // The command that carried this tag also held a bad key, so it had to fail before it reached
    // the valid k3.
    EXPECT_TRUE(std::find(s3->tags.begin(), s3->tags.end(), "hỏng") == s3->tags.end());
    EXPECT_EQ(again.active.container.manifest.trashed_records, 0u);  // the fixture's trashed game went too
}

// A selection may mix games of the trash with live ones picked in another list: restore and
// purge take the trashed ones and count those; a selection without any fails plainly.
TEST_F(LibraryCommands, RestoreAndPurgeTakeTheTrashedGamesOfTheSelection) {
    // Each row depends on those before it: k2 is trashed and restored, k3 is trashed and purged,
    // and k1 is live throughout. By the row for live games alone, k2 is live again.
    const struct {
        const char* name;
        Cmd command;
        std::string message;
    } cases[] = {
        {"trash one", Cmd::TrashGames{{k2}}, "Đã đưa 1 ván vào Thùng rác"},
        {"restore it beside a live game", Cmd::RestoreGames{{k1, k2}}, "Đã khôi phục 1 ván"},
        {"trash another", Cmd::TrashGames{{k3}}, "Đã đưa 1 ván vào Thùng rác"},
        {"purge it beside a live game", Cmd::PurgeGames{{k1, k3}}, "Đã xóa hẳn 1 ván"},
        {"live games alone", Cmd::PurgeGames{{k1, k2}}, "error: Không ván nào đã chọn nằm trong Thùng rác"},
        {"restore live games alone", Cmd::RestoreGames{{k1}}, "error: Không ván nào đã chọn nằm trong Thùng rác"},
    };
    // The table is const, so each command is copied before it is run.
    for (const auto& c : cases) EXPECT_EQ(message(fx.run(Cmd(c.command))), c.message) << c.name;
    app::LibraryState again = fx.reopen();
    for (const std::string& live : {k1, k2}) {
        const auto s = summary_of(again, live);
        ASSERT_TRUE(s) << live;
        EXPECT_FALSE(s->trashed) << live;
    }
    EXPECT_FALSE(summary_of(again, k3).has_value());  // purged
}

TEST_F(LibraryCommands, OpeningAndCopyingGames) {
    // Opening a game also fills the view's preview, which the checks below read; the outcome
    // itself only says that the game is not opened for editing.
    auto opened = fx.run(Cmd::OpenGame{k1});
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(std::get<LibraryOutcome::OpenGame>(opened->value).edit, false);
    ASSERT_TRUE(fx.view.preview);
    EXPECT_EQ(fx.view.preview->caption, "A/B:C? · Lê Văn A – Trần B");
    EXPECT_EQ(fx.view.preview->moves.size(), 3u);
    EXPECT_FALSE(fx.view.preview->moves[0].empty());
    // This key is well formed but names no game, so the failure comes from the lookup and not from
    // the key check.
    EXPECT_EQ(failure(fx.run(Cmd::OpenGame{"0190aaaa-bbbb-7ccc-8ddd-0000000000ff"})).empty(), false);

    // Taken before the copy is made, so the check does not depend on how many games the fixture
    // holds.
    const std::uint64_t before = fx.state.active.container.manifest.live_records;
    EXPECT_EQ(message(fx.run(Cmd::DuplicateGame{k1})), "Đã nhân bản");
    app::LibraryState again = fx.reopen();
    EXPECT_EQ(again.active.container.manifest.live_records, before + 1);
    std::vector<tsb::RecordSummary> copies;
    // Asks for a page of up to 100 records and picks the copy by its title suffix, since the
    // command's message does not give the new game's key.
    for (const auto& s : tsb::query_records_page(again.active, tsb::Query{}, tsb::SortField::Title, false, 0, 100))
        if (s.title.ends_with("(bản sao)")) copies.push_back(s);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].title, "A/B:C? (bản sao)");
    auto stored = tsb::resolve_stored_record(again.active, copies[0].game_id);
    // Two layers are checked: the lookup itself succeeded, and it found a record.
    ASSERT_TRUE(stored && *stored);
    const auto copy_mark = (*stored)->meta.source_metadata.find("tsb.copy");
    ASSERT_NE(copy_mark, (*stored)->meta.source_metadata.end());
    // The copy remembers its source: the mark begins with the original's key, followed by a slash
    // and more text that is not compared.
    EXPECT_TRUE(copy_mark->second.starts_with(k1 + "/"));
}

// Follows one folder tree through creating, renaming, moving and deleting, then reads the result
// from a reopened library. The steps share their state, so their order matters.
TEST_F(LibraryCommands, Folders) {
    const std::uint32_t openings = fx.folder["Khai cuộc"];
    struct Case {
        const char* name;
        Cmd command;
        std::string message;
    } cases[] = {
        {"create trims", Cmd::CreateFolder{"  Trung cuộc  ", std::nullopt}, ""},
        {"create below", Cmd::CreateFolder{"Mới", openings}, ""},
        {"rename", Cmd::RenameFolder{" Cuộc tàn ", fx.folder["Tàn cuộc"]}, ""},
        {"smart folder", Cmd::SaveSmartFolder{" Lê "}, "Đã lưu thư mục thông minh"},
    };
    // A smart folder stores the filter as it stands when saved, so the text has to be set before
    // the table runs.
    fx.view.filter.text = "Lê";
    for (Case& c : cases) EXPECT_EQ(message(fx.run(std::move(c.command))), c.message) << c.name;

    // Children of Khai cuộc have orders 0, 1, 2: the moved folder lands last with 3; under a
    // parent without children with 0.
    ASSERT_EQ(message(fx.run(Cmd::MoveFolder{fx.folder["Tàn cuộc"], openings})), "");
    auto kids = tsb::list_child_folders(fx.state.active, openings);
    ASSERT_TRUE(kids);
    ASSERT_EQ(kids->size(), 4u);
    EXPECT_EQ(kids->back().name, "Cuộc tàn");
    // Compared with the neighbour before it: the moved folder takes the highest order plus one and
    // not a fixed number.
    EXPECT_EQ(kids->back().order, (*kids)[2].order + 1);
    ASSERT_EQ(message(fx.run(Cmd::MoveFolder{fx.folder["Thuận pháo"], fx.folder["Pháo đầu"]})), "");
    auto under = tsb::list_child_folders(fx.state.active, fx.folder["Pháo đầu"]);
    ASSERT_TRUE(under && under->size() == 1);
    EXPECT_EQ(under->front().order, 0);

    // Deleting the shown folder resets the scope; another folder leaves it.
    fx.view.filter.scope = {4, fx.folder["Pháo đầu"]};
    ASSERT_EQ(message(fx.run(Cmd::DeleteFolder{fx.folder["Tàn cuộc"], false})), "");
    EXPECT_EQ(fx.view.filter.scope.kind, 4u);
    // The last argument asks for games left without any folder to go to the trash, which is what
    // happens to own-1 below.
    ASSERT_EQ(message(fx.run(Cmd::DeleteFolder{fx.folder["Pháo đầu"], true})), "");
    EXPECT_EQ(fx.view.filter.scope, ListScope{});

    app::LibraryState again = fx.reopen();
    // In a fresh view no folder is expanded, so the rows hold top-level folders only; "Mới" below
    // "Khai cuộc" is not among them.
    LibraryViewState view;
    const LibraryView v = library_view_build(view, again);
    std::vector<std::string> top;
    for (const auto& r : v.folder_rows) top.push_back(r.name);
    EXPECT_EQ(top, (std::vector<std::string>{"Khai cuộc", "Trung cuộc"}));
    ASSERT_EQ(v.smart_folder_rows.size(), 1u);
    EXPECT_EQ(v.smart_folder_rows[0].name, "Lê");
    // The smart folder's own query (text "Lê"): own-2, since own-1 went to the trash below.
    EXPECT_EQ(v.smart_folder_rows[0].count, 1u);
    // own-1 was filed only in the deleted folder with trash_orphans: in the trash now.
    auto s1 = summary_of(again, k1);
    ASSERT_TRUE(s1);
    EXPECT_TRUE(s1->trashed);
}

// A smart folder keeps only a query: with a position set it would list more than the list
// it was saved from, so it is refused and nothing is created.
TEST_F(LibraryCommands, SmartFolderRefusedWhileAPositionIsSet) {
    // Counts the smart folders in a reopened library, so a folder that was refused but still
    // written would be seen.
    const auto smart_folders = [&] {
        LibraryViewState view;
        app::LibraryState again = fx.reopen();
        return library_view_build(view, again).smart_folder_rows.size();
    };
    fx.view.filter.position = kFixtureStart;
    EXPECT_EQ(failure(fx.run(Cmd::SaveSmartFolder{"Thế cờ"})), kSmartFolderPositionRefusal);
    EXPECT_EQ(smart_folders(), 0u);
    // A position of spaces counts as none, so saving is allowed again and exactly one folder
    // results.
    fx.view.filter.position = "  ";
    EXPECT_EQ(message(fx.run(Cmd::SaveSmartFolder{"Không thế cờ"})), "Đã lưu thư mục thông minh");
    EXPECT_EQ(smart_folders(), 1u);
}

TEST_F(LibraryCommands, ExportOfSelectedGames) {
    // By the file names, format 0 is .tsm, 1 is .pgn, 2 is .xqf and 3 is .cbl. The first and third
    // hold one game each, so two games are refused there. One game takes its title as file name,
    // while several games or a blank title give "ky-pho".
    struct Case {
        const char* name;
        GameKeys keys;
        std::uint8_t format;
        std::string result;  // file name, or "error: ..."
    } cases[] = {
        {"nothing chosen", {}, 1, "error: Chưa chọn ván"},
        {"two as xqf", {k1, k2}, 2, "error: Định dạng .xqf chỉ chứa một ván — chọn một ván, hoặc xuất .cbl"},
        {"two as tsm", {k1, k2}, 0, "error: Định dạng .tsm chỉ chứa một ván — chọn một ván, hoặc xuất .cbl"},
        {"two as cbl", {k1, k2}, 3, "ky-pho.cbl"},
        {"marks replaced", {k1}, 1, "A_B_C_.pgn"},
        {"empty title", {k2}, 1, "ky-pho.pgn"},
        {"spaces only", {k3}, 0, "ky-pho.tsm"},
        {"one as xqf", {k1}, 2, "A_B_C_.xqf"},
        {"a bad key", {"không"}, 1, "error: Khóa kỳ phổ không hợp lệ"},
    };
    for (const Case& c : cases) {
        auto r = fx.run(Cmd::ExportGames{c.keys, c.format});
        // A failed export has no value to read, so its error is compared with the same prefix the
        // table uses and the case ends there.
        if (!r) {
            EXPECT_EQ("error: " + r.error(), c.result) << c.name;
            continue;
        }
        const auto& save = std::get<LibraryOutcome::SaveExport>(r->value);
        EXPECT_EQ(save.file_name, c.result) << c.name;
        EXPECT_FALSE(save.bytes.empty()) << c.name;
    }
}

TEST(ExportFileStem, SharedNameRule) {
    // Marks that file names cannot hold become underscores one for one, control characters are
    // dropped, and dots and spaces are cut from both ends. A title of 120 characters is kept; 121
    // gives the fallback name and is not shortened. The literal with \x7f is split in two because
    // the c after it would otherwise be read as part of the hex escape.
    struct Case {
        std::string title, stem;
    } cases[] = {
        {"A/B:C?", "A_B_C_"},     {"", "ky-pho"},          {"  ", "ky-pho"},       {"..ván..", "ván"},
        {" . x . ", "x"},         {"a\tb\x7f" "c", "abc"}, {"\"*<>|\\", "______"}, {std::string(120, 'x'), std::string(120, 'x')},
        {std::string(121, 'x'), "ky-pho"}, {"...", "ky-pho"},
    };
    for (const Case& c : cases) EXPECT_EQ(app::export_file_stem(c.title), c.stem) << c.title;
}

TEST_F(LibraryCommands, ThreeGamesThroughPgnAndCblReadBackEqual) {
    const GameKeys keys{k1, k2, k3};
    // Of the formats tested above, these are the two that can hold all three games in one file.
    for (std::uint8_t format : {std::uint8_t(1), std::uint8_t(3)}) {
        auto r = fx.run(Cmd::ExportGames{keys, format});
        ASSERT_TRUE(r) << r.error();
        const auto& save = std::get<LibraryOutcome::SaveExport>(r->value);
        // The import gets only the file name and the bytes, so the name the export chose has to
        // fit its content.
        const formats::ImportArtifact back = formats::import_artifact(save.file_name, save.bytes, {});
        // The count has to be right before the loop, which matches records with keys by position;
        // the export must therefore keep the order of the selection.
        ASSERT_EQ(back.records.size(), 3u) << save.file_name;
        for (std::size_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(back.records[i]) << back.records[i].error();
            auto original = app::open_library_game(fx.state, keys[i], std::nullopt);
            ASSERT_TRUE(original);
            const record::FlatRecord& got = *back.records[i];
            EXPECT_EQ(got.meta.red, original->meta.red) << save.file_name << " " << i;
            EXPECT_EQ(got.meta.black, original->meta.black) << save.file_name << " " << i;
            std::vector<std::string> want;
            // Follows the first child from node to node, which is the main line; side variations
            // are not compared.
            for (const record::RecordNode* at = &original->root; !at->children.empty(); at = &at->children.front())
                want.push_back(at->children.front().move_uci);
            // An imported record is flat, so it is turned back into a tree before its main line
            // can be walked the same way.
            auto tree = record::unflatten_record(got);
            ASSERT_TRUE(tree) << tree.error();
            std::vector<std::string> line;
            for (const record::RecordNode* at = &tree->root; !at->children.empty(); at = &at->children.front())
                line.push_back(at->children.front().move_uci);
            EXPECT_EQ(line, want) << save.file_name << " " << i;
        }
    }
}

TEST_F(LibraryCommands, OptimiseUnlockAndTheCommitTail) {
    // The sizes depend on the library, so only the start of the message and the arrow between the
    // two sizes are checked.
    auto optimised = fx.run(Cmd::OptimizeLibrary{});
    ASSERT_TRUE(optimised) << optimised.error();
    EXPECT_TRUE(message(optimised).starts_with("Đã tối ưu: ")) << message(optimised);
    EXPECT_NE(message(optimised).find(" → "), std::string::npos);
    // A store that cannot be there (its folder is a file): the unlock answers that message.
    app::LibraryState empty;
    empty.libraries_dir = fx.root / "tệp thường";
    // Writing a regular file at the path where the library folder belongs makes opening the store
    // fail whatever the password is.
    std::ofstream(empty.libraries_dir) << "x";
    LibraryViewState view;
    auto unlocked = handle_library_command(view, empty, Cmd::UnlockLibrary{"x"});
    ASSERT_FALSE(unlocked);
    // A store that cannot be reached must not be reported as a wrong password, or the person would
    // keep trying others.
    EXPECT_NE(unlocked.error(), "Sai mật khẩu");
    // On the temporary store a command that commits answers the store's error.
    app::LibraryState temp;
    // A temporary store stands in when the personal one did not open. The command answers with the
    // kept open error, so the person is not told that something was saved.
    temp.active = app::make_temporary_store();
    temp.open_error = "Kho cá nhân hỏng";
    auto refused = handle_library_command(view, temp, Cmd::CreateFolder{"x", std::nullopt});
    EXPECT_EQ(failure(refused), "Kho cá nhân hỏng");
}

}  // namespace
}  // namespace velqa::screens::testing
