/*
 * Drives the desktop shell's library manager and shelf through whole UI frames and checks what
 * they draw, report and store. A shared fixture holds one App and its inputs; a test scripts hooks
 * on the host, runs frames with input events, then looks up labels, reads the returned commands or
 * calls the program's handlers. State lives in the App between frames, so the number and order of
 * frames matter: a choice made in one frame is often seen only in the next. Derived fixtures add a
 * temporary store, an open game with an unsaved note, or a three-game collection on disk. Tests
 * without frames cover the rules for rectangles, widths, texts and timed saves.
 */
#include "velqa-shell-desktop/library/library_host.hpp"
#include "velqa-screens/shelf/shelf_collection.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "velqa-app/library/library.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/library/import_work.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/record/close_guard.hpp"
#include "velqa-shell-desktop/record/record_edit.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/tests/test_dir.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/query.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/tests/ui_test_support.hpp"
#include "velqa-ui/text.hpp"

namespace velqa::shell {
namespace {

using ui::InputEvent;
using ui::Rect;

// The theme is a process-wide setting, so a test that changes it would leak into the ones run
// after it. Holding this object for the length of a test puts the earlier theme back on every way
// out, a failed ASSERT included.
struct ThemeGuard {
    // Read by the member initializer, which runs before the constructor body; read after
    // set_ui_theme it would hold the new theme and the destructor would restore nothing.
    std::uint8_t saved = ui::ui_theme();
    explicit ThemeGuard(std::uint8_t t) {
        ui::set_ui_theme(t);
        ui::set_wide_layout(true);
    }
    ~ThemeGuard() { ui::set_ui_theme(saved); }
    void set(std::uint8_t t) { ui::set_ui_theme(t); }
};

// Builds a game with one line and no variations: each move becomes the only child of the move
// before it. The ids count from 1 and the title carries the number of moves, so the default three
// moves give nodes 1, 2, 3 and "Ván 3". An empty list leaves just the root.
record::CanonicalRecord line_game(std::vector<std::string> moves = {"h2e2", "h9g7", "h0g2"}) {
    record::CanonicalRecord r;
    r.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
    r.meta.title = "Ván " + std::to_string(moves.size());
    // Points at the node that takes the next child. It stays valid through the loop because a
    // push_back goes into the children of the newest node, never again into the vector that holds
    // that node.
    record::RecordNode* at = &r.root;
    std::uint64_t n = 1;
    for (const auto& m : moves) {
        record::RecordNode child;
        child.id = record::node_id_from_number(n++);
        child.move_uci = m;
        // The child goes in before the pointer moves on, and the pointer then takes the stored
        // copy in the vector; the address of the local child would dangle at the end of the turn.
        at->children.push_back(std::move(child));
        at = &at->children.back();
    }
    return r;
}

// The base of the frame-driven tests. The window starts at 1280 by 800 with theme 1 and the
// library screen open, which shows the shelf; a test sets library_manager to get the manager in
// its place.
struct Library : ::testing::Test {
    // Declared first, so the theme is set before the members below are built and restored after
    // they are destroyed.
    ThemeGuard theme{1};
    ui::testing::Frames f;
    App app;
    screens::HomeState home;
    screens::HomeView status;
    RootInputs in;

    Library() {
        f.screen = {1280.0f, 800.0f};
        // The inputs keep a pointer to the status next to them in the fixture, so the status has
        // to live as long as frames are drawn.
        in.status = &status;
        app.library_screen_open = true;
        // Replaces the import log with one that does nothing, which keeps the import tests from
        // writing to the program's log.
        lib().files.import.log = [](std::string_view) {};
    }
    LibraryHost& lib() { return root_of(app).library; }
    screens::ShelfState& shelf() { return lib().shelf; }
    ShelfHostState& host() { return lib().shelf_host; }
    // Runs one frame of the whole window with the given events. The outputs start empty on each
    // call, so the commands a test reads belong to that frame alone. They are only returned here:
    // a test that wants them carried out passes them to a handler or to run_shelf_command itself.
    RootOutputs frame(std::vector<InputEvent> events = {}) {
        RootOutputs out;
        f.frame([&](ui::Ui& ui) { ui_root(ui, app, home, in, out); }, std::move(events));
        return out;
    }
    // Finds widgets by their label; text that is merely painted, with no labelled widget behind
    // it, is looked for with painted().
    bool shown(std::string_view label) { return f.ctx.find_widget(label) != nullptr; }
    // Compares whole rows of laid-out text, so a part of a row does not match, nor does a text
    // that was wrapped over several rows.
    bool painted(std::string_view text) {
        for (const auto& [layer, shape] : f.ctx.recorded_shapes())
            if (const auto* t = std::get_if<ui::TextShape>(&shape))
                for (const ui::GalleyRow& row : t->galley.rows)
                    if (row.text == text) return true;
        return false;
    }
};

// ---- manager ----

TEST_F(Library, ManagerPassesCommandsAndClearsTheFollowUp) {
    root_of(app).library_manager = true;
    int screens = 0;
    // Collects the totals the second hook is given, one entry for each time the screen is drawn,
    // so that the end of the test can compare both frames at once.
    std::vector<std::uint64_t> seen;
    TestDir dir;
    app.library = app::open_library_workspace(dir.path);
    ASSERT_TRUE(app::save_session_game_to_library(app.library, "", line_game()).has_value());
    lib().screens.library_screen = [&](ui::Ui&, ManagerState&, Rect area, const screens::LibraryView& view) {
        ++screens;
        EXPECT_EQ(area.min.x, 232.0f);  // the navigation width at 1280 in liquid-light
        EXPECT_EQ(area.min.y, 72.0f);
        EXPECT_EQ(view.total, 1u);
        EXPECT_EQ(view.rows.size(), 1u);
        return std::vector<LibraryCommand>{LibraryCommand::OpenGame{"mở"}};
    };
    in.navigation_bar = true;
    in.top_inset = 72.0f;
    const RootOutputs out = frame();
    // The count proves that the hook ran, and ran once; without it the expectations inside the
    // lambda could pass by never being reached.
    EXPECT_EQ(screens, 1);
    ASSERT_EQ(out.library_commands.size(), 1u);
    EXPECT_EQ(std::get<LibraryCommand::OpenGame>(out.library_commands[0].value).key, "mở");
    EXPECT_FALSE(out.library_follow_up);
    // The first frame leaves its view cached. The steps below show both ways it goes out of date:
    // a change in the library, and a command.
    ASSERT_TRUE(lib().manager.view.cached_view.has_value());
    // A second game saved meanwhile is seen at the next frame: the library changed under the
    // cached view. A command drops the view as well.
    ASSERT_TRUE(app::save_session_game_to_library(app.library, "", line_game({"h2e2", "h9g7"})).has_value());
    lib().screens.library_screen = [&](ui::Ui&, ManagerState&, Rect, const screens::LibraryView& view) {
        seen.push_back(view.total);
        return std::vector<LibraryCommand>{};
    };
    frame();
    // Called directly and not through a frame, so the next line sees the cache emptied by the
    // command itself, before another frame can fill it again.
    root_of(app).handlers.library_command(app, LibraryCommand::ClosePreview{});
    EXPECT_FALSE(lib().manager.view.cached_view.has_value());
    frame();
    // Both frames count two games: the first because the save made the cached total of 1 stale,
    // the second because the view was built anew after the command.
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{2, 2}));
}

// The manager is wide only when the page beside the rail is: from 900 to 1095 wide the light
// theme's page is narrower than 900, so the screen draws its narrow arrangement and the host
// must lay the ground under it (else it stands over the 3D board, beside no margin).
TEST_F(Library, NarrowPageBesideTheRailGetsTheNarrowFrame) {
    struct Case {
        float width;
        std::uint8_t theme;
        bool wide;
    };
    // The edge comes from the rail's width of 196: 1095 - 196 = 899 is just too narrow and 1096 -
    // 196 = 900 is just wide enough. Without the rail in theme 0 the window's own width decides,
    // so 900 is wide and 899 is not.
    const Case cases[] = {{1095, 1, false}, {1096, 1, true}, {900, 1, false}, {900, 0, true}, {899, 0, false}};
    for (const Case& c : cases) EXPECT_EQ(manager_page_is_wide({c.width, 700}, c.theme == 1), c.wide) << c.width;

    root_of(app).library_manager = true;
    TestDir dir;
    app.library = app::open_library_workspace(dir.path);
    f.screen = {1024.0f, 760.0f};
    // Starts at zero so that the check for a positive width further down also shows that the hook
    // was called.
    float given = 0.0f;
    lib().screens.library_screen = [&](ui::Ui& ui, ManagerState&, Rect, const screens::LibraryView&) {
        given = ui.available_width();
        return std::vector<LibraryCommand>{};
    };
    in.navigation_bar = true;
    frame();
    EXPECT_LT(given, screens::kLibraryWideWidth);
    EXPECT_GT(given, 0.0f);
    // Looks for one opaque rectangle in the ground colour that covers the point (600, 700), which
    // lies right of the rail and low on the page. A ground laid only behind the rail or along the
    // top would not contain it.
    bool ground = false;
    for (const auto& [layer, shape] : f.ctx.recorded_shapes())
        if (const auto* r = std::get_if<ui::RectShape>(&shape))
            ground = ground || (r->fill == ui::opaque(245, 247, 244) && r->rect.contains({600.0f, 700.0f}));
    EXPECT_TRUE(ground);
}

// Goes through the handler the program installs, with the opening of a game replaced by a
// recorder. One command can have several effects: OpenGame calls the hook with the edit flag off
// and also fills the manager's preview.
TEST_F(Library, TheProgramsHandlerOpensGamesAndFolders) {
    TestDir dir;
    app.library = app::open_library_workspace(dir.path);
    auto key = app::save_session_game_to_library(app.library, "", line_game());
    ASSERT_TRUE(key.has_value());
    std::vector<std::pair<std::string, bool>> opened;
    lib().open_game = [&](App&, std::string_view k, bool edit) { opened.emplace_back(std::string(k), edit); };
    root_of(app).handlers.library_command(app, LibraryCommand::OpenGame{*key});
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, bool>>{{*key, false}}));
    ASSERT_TRUE(lib().manager.view.preview.has_value());
    // Three moves, the default line of line_game: the preview was read from the stored game.
    EXPECT_EQ(lib().manager.view.preview->moves.size(), 3u);
    root_of(app).handlers.library_command(app, LibraryCommand::CreateFolder{"  Khai cuộc ", std::nullopt});
    EXPECT_FALSE(app.notice.has_value());
    auto folders = tsb::list_child_folders(app.library.active, 0);
    ASSERT_TRUE(folders.has_value());
    ASSERT_EQ(folders->size(), 1u);
    // The spaces around the typed name are gone in the stored folder, while the successful command
    // leaves no notice behind.
    EXPECT_EQ(folders->front().name, "Khai cuộc");
    // A tag of nothing but a space counts as empty and is refused, and the refusal reaches the
    // user as the window's notice.
    root_of(app).handlers.library_command(app, LibraryCommand::AddTag{{*key}, " "});
    EXPECT_EQ(app.notice, std::optional<std::string>("Tag trống"));
}

TEST_F(Library, BookChoiceWithOneCandidateAndCancel) {
    root_of(app).library_manager = true;
    EXPECT_EQ(book_kind_label(0), "DAT (ElephantEye)");
    EXPECT_EQ(book_kind_label(6), "bookinfo");
    // A question holds a name, the bytes, the candidate kinds and the index of the selected
    // candidate. This one plays a book answered earlier, so the test can tell whether cancelling
    // the new question touches it.
    lib().manager.chosen_book = BookQuestion{"cũ.bin", "", {1}, 0};
    lib().manager.book_choice = BookQuestion{"one.obk", "x", {5}, 0};
    frame();
    frame();
    EXPECT_TRUE(shown("OBK"));  // a single candidate still asks
    frame({InputEvent::activate("Hủy")});
    EXPECT_FALSE(lib().manager.book_choice.has_value());
    ASSERT_TRUE(lib().manager.chosen_book.has_value());
    EXPECT_EQ(lib().manager.chosen_book->name, "cũ.bin");  // cancel keeps the slot
}

TEST_F(Library, BookChoiceMovesTheSelectedKind) {
    root_of(app).library_manager = true;
    // The candidates are kinds 1 and 2 with the first selected. Choosing the second row must give
    // selected 1, the position in the list; the kind's own number would be 2.
    lib().manager.book_choice = BookQuestion{"two.bin", "x", {1, 2}, 0};
    frame();
    frame();
    frame({InputEvent::activate("BIN BitStronger")});
    // The first activation only moves the selection, and the question stays open until this button
    // is pressed. It then moves from book_choice to chosen_book, where the import picks it up.
    frame({InputEvent::activate("Nhập theo loại đã chọn")});
    EXPECT_FALSE(lib().manager.book_choice.has_value());
    ASSERT_TRUE(lib().manager.chosen_book.has_value());
    EXPECT_EQ(lib().manager.chosen_book->selected, 1u);
}

TEST_F(Library, TheChosenBookIsImportedOnceAnswered) {
    TestDir dir;
    app.library = app::open_library_workspace(dir.path);
    // Fifty-six zero bytes, of which the loop sets one in eight to 1 through 7. The content has to
    // stay readable in both layouts: with a single candidate left, the answer below would no
    // longer decide how the file is read.
    std::string two_layouts(56, '\0');  // both DAT and BIN Intella read it
    for (int i = 0; i < 7; ++i) two_layouts[std::size_t(8 * i)] = char(i + 1);
    // The file step's question is the manager's book-type dialog.
    std::ofstream(dir.path / "y.txt", std::ios::binary) << two_layouts;
    // Answers the file dialog at once with the file just written, so no native window opens during
    // the test.
    lib().file_dialog = [&](const FileDialogRequest&) {
        return std::vector<std::filesystem::path>{dir.path / "y.txt"};
    };
    // Whatever the command, the outcome is "import a book", so only the host's own reaction to
    // that outcome is under test: ask for a file, look at its content and raise the question.
    lib().screens.handle_library_command = [](ManagerState&, app::LibraryState&, const LibraryCommand&) {
        return screens::LibraryResult(LibraryOutcome::ImportBook{});
    };
    root_of(app).handlers.library_command(app, LibraryCommand::ImportBook{});
    ASSERT_TRUE(lib().manager.book_choice.has_value());
    EXPECT_EQ(lib().manager.book_choice->name, "y.txt");
    EXPECT_FALSE(lib().files.book_question.has_value());
    // Sets an answer by hand while the question for y.txt is still open. The import must wait and
    // keep the answer; only after book_choice is reset does the same call go through, return the
    // status text and clear the slot.
    lib().manager.chosen_book = BookQuestion{"x.txt", two_layouts, {0, 1}, 1};
    EXPECT_FALSE(import_chosen_book(lib(), app.library).has_value());
    EXPECT_TRUE(lib().manager.chosen_book.has_value());  // a question is still open
    lib().manager.book_choice.reset();
    EXPECT_EQ(import_chosen_book(lib(), app.library), "Đã giữ nguồn book x.txt · 2 hàng");  // read as BIN Intella
    EXPECT_FALSE(lib().manager.chosen_book.has_value());
    EXPECT_EQ(lib().files.book_status, "Đã giữ nguồn book x.txt · 2 hàng");
}

// One case for each kind of result: a message and an error both end up as the window's notice, and
// a plain Done leaves it empty.
TEST_F(Library, CommandResultsAndFailuresBecomeTheWindowsNotice) {
    TestDir dir;
    app.library = app::open_library_workspace(dir.path);
    struct Case {
        screens::LibraryResult outcome;
        std::optional<std::string> notice;
    } cases[] = {
        {LibraryOutcome::Message{"Đã xong"}, "Đã xong"},
        {std::unexpected(std::string("Kho hỏng")), "Kho hỏng"},
        {LibraryOutcome::Done{}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Cleared on each turn, since the Done case would otherwise find the text of the case
        // before it.
        app.notice.reset();
        lib().screens.handle_library_command = [&](ManagerState&, app::LibraryState&, const LibraryCommand&) {
            return c.outcome;
        };
        ASSERT_TRUE(root_of(app).handlers.library_command);  // the program's own handler
        // Which command is sent makes no difference here, because the hook gives the case's
        // outcome for every command.
        root_of(app).handlers.library_command(app, LibraryCommand::DismissNotice{});
        EXPECT_EQ(app.notice, c.notice);
    }
}

TEST_F(Library, TheManagerDrawsTheLibraryScreenAndLeavesForTheShelf) {
    root_of(app).library_manager = true;
    TestDir dir;
    app.library = app::open_library_workspace(dir.path);
    f.screen = {760.0f, 800.0f};
    // The filter is set in the view's state, not typed. The screen takes it over into the text it
    // edits, and the search command then carries it as its query.
    lib().manager.view.filter.text = "Hồ";
    frame();
    frame();
    EXPECT_TRUE(shown("Tìm trong mọi thư viện"));  // the narrow arrangement at 760
    ASSERT_TRUE(lib().manager.screen.edited_filter.has_value());
    EXPECT_EQ(lib().manager.screen.edited_filter->text, "Hồ");
    const RootOutputs out = frame({InputEvent::activate("Tìm trong mọi thư viện")});
    ASSERT_EQ(out.library_commands.size(), 1u);
    EXPECT_EQ(std::get<LibraryCommand::SearchAllLibraries>(out.library_commands[0].value).query, "Hồ");
    // "Về thư viện": the shelf comes back and the typed repair password goes.
    lib().manager.screen.repair_password = "mk";
    // The screen only raises this flag; the host acts on it in the next frame, goes back to the
    // shelf and lowers it again. The library screen as a whole stays open.
    lib().manager.screen.leave_requested = true;
    frame();
    EXPECT_FALSE(root_of(app).library_manager);
    EXPECT_TRUE(app.library_screen_open);
    EXPECT_FALSE(lib().manager.screen.leave_requested);
    EXPECT_TRUE(lib().manager.screen.repair_password.empty());
}

TEST_F(Library, AFinishedImportBecomesTheScreensNotice) {
    TestDir dir;
    app.library = app::open_library_workspace(dir.path);
    // An empty cached view put in on purpose: the finished import has to throw it away, or the
    // next frame would still draw the list from before the import.
    lib().manager.view.cached_view = screens::LibraryView{};
    ImportRunBatch run;
    // A batch with one failure and no games. Each failure becomes one line of the notice, the
    // file's name and the reason joined by a colon.
    run.batch.failures.push_back(app::ImportMessage{"a.pgn", "Không đọc được", 0});
    ImportRunResult result;
    result.batch = run;
    result.paths = 1;
    root_of(app).handlers.import_finished(app, result);
    ASSERT_TRUE(lib().manager.view.notice.has_value());
    EXPECT_FALSE(lib().manager.view.notice->title.empty());
    EXPECT_EQ(lib().manager.view.notice->lines, (std::vector<std::string>{"a.pgn: Không đọc được"}));
    EXPECT_FALSE(lib().manager.view.cached_view.has_value());  // the next frame shows it
}

TEST_F(Library, AnImportGoesInASliceAFrameAndItsNoticeStopsIt) {
    TestDir dir;
    app.library = app::open_library_workspace(dir.path);
    std::string pgn;
    // The games share their moves and their black player and differ in the red player's name, so
    // they count as suspected duplicates and not as exact ones. That is what the summary's numbers
    // rest on.
    for (int i = 0; i < 400; ++i) pgn += fmt::format("[Red \"Đỏ {}\"]\n[Black \"Đen\"]\n\n1. h2e2 h9g7 *\n\n", i);
    std::vector<app::ImportSource> sources;
    sources.push_back(app::ImportSource{"a.pgn", pgn});
    ImportRunBatch run;
    run.batch = app::import_sources(std::move(sources), formats::ParseOptions{});
    // Checks the input first: the percentage and the counts below are worked out from exactly 400
    // records.
    ASSERT_EQ(run.batch.records.size(), 400u);
    ImportRunResult result;
    result.batch = run;
    result.paths = 1;
    // Does the first slice straight away, so the run is already under way and its notice filled in
    // when this returns.
    root_of(app).handlers.import_finished(app, result);
    // One frame's slice is far from 400 games: the notice shows the count and the percentage.
    ASSERT_TRUE(root_of(app).import_run.has_value());
    ASSERT_TRUE(lib().manager.view.notice.has_value());
    EXPECT_TRUE(lib().manager.view.notice->running);
    EXPECT_TRUE(lib().manager.view.notice->title.starts_with("Đang nhập ")) << lib().manager.view.notice->title;
    // With 400 games the share is done * 100 / 400, which is done / 4 in whole numbers: 37 games
    // would read "37/400 ván (9%)".
    EXPECT_TRUE(lib().manager.view.notice->title.ends_with("/400 ván (" +
                                                          std::to_string(app::import_run_done(*root_of(app).import_run) /
                                                                         4) +
                                                          "%)"))
        << lib().manager.view.notice->title;

    // Its button stops the import: the games read so far are in, whole, and nothing after.
    root_of(app).handlers.library_command(app, LibraryCommand::DismissNotice{});
    const std::uint64_t done = app::import_run_done(*root_of(app).import_run);
    drive_import_run(app);
    EXPECT_FALSE(root_of(app).import_run.has_value());
    ASSERT_TRUE(lib().manager.view.notice.has_value());
    EXPECT_FALSE(lib().manager.view.notice->running);
    // One main line under other headers: every game after the first is kept as a suspect.
    // The stop is told in the summary, not counted among the errors.
    EXPECT_EQ(lib().manager.view.notice->title,
              fmt::format("{} ván đọc được · 0 trùng · {} nghi trùng (đã giữ cả hai) · Đã dừng nhập: {} ván chưa nhập",
                          done, done - 1, 400 - done));
    EXPECT_TRUE(lib().manager.view.notice->lines.empty());
    EXPECT_EQ(tsb::count_library_records(app.library.active, tsb::Query{}), done);
    // The list already shows the games, but only this flag tells that they are committed and not
    // waiting in memory for a later write.
    EXPECT_FALSE(app.library.active.changed);
}

// PGN files of `games` games each ("Đỏ <file>.<game>", one main line under other headers)
// and, when asked, a file that does not read, in one folder.
std::filesystem::path import_folder(const std::filesystem::path& at, int files, int games, bool junk) {
    const std::filesystem::path folder = at / "nguồn";
    std::filesystem::create_directories(folder);
    for (int f = 0; f < files; ++f) {
        std::string pgn;
        for (int g = 0; g < games; ++g)
            pgn += fmt::format("[Red \"Đỏ {}.{}\"]\n[Black \"Đen\"]\n\n1. h2e2 h9g7 2. h0g2 *\n\n", f, g);
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete on disk before any walk reads it.
        std::ofstream(folder / fmt::format("{:02}.pgn", f)) << pgn;
    }
    if (junk) std::ofstream(folder / "x.xqf") << "junk";
    return folder;
}

// The stored games by ordinal (the order they were written in): red name and node count.
std::vector<std::string> stored_games(tsb::TsbLibrary& lib) {
    // Keyed by the ordinal as a number, since it arrives as text and "10" would sort before "9".
    // The map also makes the result independent of the order in which the cursor walks the
    // records.
    std::map<std::uint64_t, std::string> rows;
    auto cursor = tsb::open_record_cursor(lib);
    while (auto r = tsb::next_listed_record(cursor))
        rows.emplace(std::stoull(r->ordinal), fmt::format("{} {}", r->meta.red, r->node_count));
    std::vector<std::string> out;
    for (auto& [ordinal, row] : rows) out.push_back(std::move(row));
    return out;
}

// Imports one folder twice into two fresh libraries, first from a batch read in full beforehand
// and then through the window's own run with its worker, and asks for the same notice and the same
// games in the same order.
TEST_F(Library, TheWindowsImportWritesAsTheWalkReadsWhatTheWholeWalkWould) {
    TestDir src, streamed_dir, whole_dir;
    const std::filesystem::path folder = import_folder(src.path, 3, 40, true);

    // The whole walk first, then its batch a slice a frame (the import as it was).
    app.library = app::open_library_workspace(whole_dir.path);
    ImportRunBatch whole;
    whole.batch = app::run_import_walk(std::vector<std::filesystem::path>{folder}, formats::ParseOptions{});
    ImportRunResult result;
    result.batch = whole;
    result.paths = 1;
    root_of(app).handlers.import_finished(app, result);
    while (root_of(app).import_run) drive_import_run(app);
    ASSERT_TRUE(lib().manager.view.notice.has_value());
    // Copied, not referenced: the notice is reset before the second import and then replaced by
    // that import's own.
    const screens::LibraryNotice whole_notice = *lib().manager.view.notice;
    const std::vector<std::string> whole_games = stored_games(app.library.active);

    // The window's run: the walk on its worker, the games written as they come, frame by frame.
    app.library = app::LibraryState{};
    app.library = app::open_library_workspace(streamed_dir.path);
    lib().manager.view.notice.reset();
    start_or_queue_import(app, {folder});
    ASSERT_TRUE(lib().files.import.import_receiver.has_value());
    // Each turn stands for a frame that takes what the worker has ready. The limit of 5000 turns
    // makes a stuck import fail at the expectation below, where an open loop would hang the whole
    // test program.
    for (int i = 0; i < 5000 && lib().files.import.import_receiver; ++i) {
        poll_import(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(lib().files.import.import_receiver.has_value());
    EXPECT_FALSE(root_of(app).import_run.has_value());
    // Counts the paths that were dropped, here the one folder, and not the four files inside it.
    EXPECT_EQ(lib().files.import.import_progress->load(), 1u);  // the paths walked, for the shelf's dialog
    ASSERT_TRUE(lib().manager.view.notice.has_value());
    // Compared with the first import and then with the literal text. The numbers follow from the
    // folder: 3 * 40 = 120 games read, one unreadable file, and 119 suspects because the first
    // game has nothing before it to resemble.
    EXPECT_EQ(lib().manager.view.notice->title, whole_notice.title);
    EXPECT_EQ(lib().manager.view.notice->title,
              "120 ván đọc được · 0 trùng · 1 không đọc được · 119 nghi trùng (đã giữ cả hai)");
    EXPECT_EQ(lib().manager.view.notice->lines, whole_notice.lines);
    EXPECT_EQ(stored_games(app.library.active), whole_games);
    EXPECT_EQ(whole_games.size(), 120u);
    EXPECT_FALSE(app.library.active.changed);
}

// Twelve files of a hundred games give the walk enough work that a stop can land in the middle.
// The test then checks the summary, the commit and, after reopening the library, the content of
// each game that was kept.
TEST_F(Library, AStopInTheMiddleOfTheWindowsImportKeepsWholeCommittedGamesOnly) {
    TestDir src, data;
    const std::filesystem::path folder = import_folder(src.path, 12, 100, false);
    app.library = app::open_library_workspace(data.path);
    start_or_queue_import(app, {folder});
    // Frames until some games are in and listed, with most of the walk's still to come.
    for (int i = 0; i < 5000 && !(root_of(app).import_run && app::import_run_done(*root_of(app).import_run) != 0);
         ++i) {
        poll_import(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(root_of(app).import_run.has_value());
    const std::uint64_t written = app::import_run_done(*root_of(app).import_run);
    // The guard for the rest of the test: if all 1200 games were already in, there would be
    // nothing left to stop.
    ASSERT_LT(written, 1200u);
    EXPECT_EQ(tsb::count_library_records(app.library.active, tsb::Query{}), written);  // the list grows as it goes
    ASSERT_TRUE(lib().manager.view.notice.has_value());
    EXPECT_TRUE(lib().manager.view.notice->running);
    // While the walk reads on, the games read so far are no total to take a share of.
    if (root_of(app).import_walk && !app::import_walk_over(*root_of(app).import_walk)) {
        EXPECT_EQ(lib().manager.view.notice->title, import_progress_text(written, std::nullopt));
    }

    // "Dừng nhập": the games written so far stay, whole and committed; nothing after them.
    root_of(app).handlers.library_command(app, LibraryCommand::DismissNotice{});
    // Both counts are taken before the next poll, because that poll ends the run and removes the
    // object they come from.
    const std::uint64_t done = app::import_run_done(*root_of(app).import_run);
    const std::uint64_t read = app::import_run_total(*root_of(app).import_run);
    poll_import(app);
    EXPECT_FALSE(root_of(app).import_run.has_value());
    EXPECT_FALSE(lib().files.import.import_receiver.has_value());  // the next drop starts a run of its own
    ASSERT_TRUE(lib().manager.view.notice.has_value());
    EXPECT_FALSE(lib().manager.view.notice->running);
    // The games left out are those read but not written, read - done. Files the walk had not
    // reached are in neither number, so the total here can be well under 1200.
    EXPECT_EQ(lib().manager.view.notice->title,
              fmt::format("{} ván đọc được · 0 trùng · {} nghi trùng (đã giữ cả hai) · Đã dừng nhập: {} ván chưa nhập",
                          done, done - 1, read - done));
    EXPECT_TRUE(lib().manager.view.notice->lines.empty());
    EXPECT_FALSE(app.library.active.changed);
    // The walk stops before its next file, away from the frames.
    for (int i = 0; i < 5000 && !root_of(app).ending_walks.empty(); ++i) {
        drive_import_run(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(root_of(app).ending_walks.empty());

    // Read again from disk: the same games, each with all its moves.
    app.library = app::LibraryState{};
    app.library = app::open_library_workspace(data.path);
    const std::vector<std::string> games = stored_games(app.library.active);
    ASSERT_EQ(games.size(), done);
    // The stored order is the order by file and then by game: entry 250 is file 2, game 50, "Đỏ
    // 2.50 4". The 4 counts the root and its three moves, so a game cut off in the middle would
    // show.
    for (std::size_t i = 0; i < games.size(); ++i)
        EXPECT_EQ(games[i], fmt::format("Đỏ {}.{} 4", i / 100, i % 100)) << i;
}

// No share of a total still unknown (the walk reads on) or of nothing: the start of an import
// says no "100%".
TEST(ImportProgressText, CountsAreGroupedThePercentRoundsDownAndNeedsAKnownTotal) {
    struct Case {
        std::uint64_t done;
        std::optional<std::uint64_t> total;
        const char* text;
    };
    // A total of 0 and an unknown total both give the bare count, which also avoids a division by
    // zero. 999 of 1000 is 99.9 percent and shows 99, so "100%" appears only when all is done;
    // 12345 of 100000 gives 12.
    const Case cases[] = {
        {0, 0, "Đang nhập 0 ván"},
        {0, std::nullopt, "Đang nhập 0 ván"},
        {12345, std::nullopt, "Đang nhập 12.345 ván"},
        {0, 40, "Đang nhập 0/40 ván (0%)"},
        {999, 1000, "Đang nhập 999/1.000 ván (99%)"},
        {12345, 100000, "Đang nhập 12.345/100.000 ván (12%)"},
    };
    for (const Case& c : cases) EXPECT_EQ(import_progress_text(c.done, c.total), c.text) << c.done;
}

TEST_F(Library, RefreshRequestSetsTheReloadOnce) {
    root_of(app).library_manager = true;
    // The request asks the next frame to set reload, and that frame takes the request back. The
    // touched mark moves from first to second in the same step.
    lib().manager.refresh_request = true;
    lib().manager.touched_first = true;
    lib().manager.source_view = "nguồn";
    frame();
    EXPECT_TRUE(lib().manager.reload);
    EXPECT_FALSE(lib().manager.refresh_request);
    EXPECT_FALSE(lib().manager.touched_first);
    EXPECT_TRUE(lib().manager.touched_second);
    // Cleared by hand before another frame, to show that reload is not raised again without a new
    // request.
    lib().manager.reload = false;
    frame();
    EXPECT_FALSE(lib().manager.reload);
}

// ---- shelf ----

TEST(ShelfRules, Rectangle) {
    const Rect window{{0, 0}, {1100, 800}};
    // The rail takes 196 from the 1100, leaving 904. Its flag alone does not cut anything: the
    // last call has the flag set but an inset of 0, and the shelf then fills the whole window.
    Rect r = shelf_rect(window, window, 1.0f, true);
    EXPECT_EQ(r.min.x, 196.0f);
    EXPECT_EQ(r.width(), 904.0f);  // >= 900: the wide home
    r = shelf_rect(window, window, 72.0f, false);
    EXPECT_EQ(r.min.y, 72.0f);
    EXPECT_EQ(r.width(), 1100.0f);
    r = shelf_rect(window, window, 0.0f, true);
    EXPECT_EQ(r, window);
}

// The shelf's ground is painted as four bands that leave the viewer's rectangle open, so the board
// behind can show. The upper and lower bands span the full width; the side bands fill only the
// height between them.
TEST(ShelfRules, BackdropBandsAroundTheViewer) {
    using Bands = std::array<Rect, 4>;  // above, below, left, right
    struct Case {
        const char* name;
        Rect shelf;
        std::array<float, 4> viewer;
        Bands bands;
    } cases[] = {
        {"in the middle",
         {{0, 0}, {1000, 800}},
         {0.25f, 0.25f, 0.5f, 0.5f},
         {Rect{{0, 0}, {1000, 200}}, Rect{{0, 600}, {1000, 800}}, Rect{{0, 200}, {250, 600}},
          Rect{{750, 200}, {1000, 600}}}},
        {"fractions of a shelf moved right by the navigation",
         {{196, 0}, {1100, 800}},
         {0.0f, 0.5f, 0.5f, 0.5f},
         {Rect{{196, 0}, {1100, 400}}, Rect{{196, 800}, {1100, 800}}, Rect{{196, 400}, {196, 800}},
          Rect{{648, 400}, {1100, 800}}}},
        {"a report past the shelf is cut to it",
         {{0, 72}, {400, 872}},
         {0.5f, -0.25f, 1.0f, 0.5f},
         {Rect{{0, 72}, {400, 72}}, Rect{{0, 272}, {400, 872}}, Rect{{0, 72}, {200, 272}},
          Rect{{400, 72}, {400, 272}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(shelf_viewer_bands(c.shelf, c.viewer), c.bands) << c.name;
}

// The time is passed in as a number, so the one-second rule can be checked without waiting.
TEST(ShelfRules, ReadingSavedASecondAfterTheChangeAndRetriedAfterAFailure) {
    TestDir dir;
    App app;
    app.data_dir = dir.path;
    screens::ShelfState& s = root_of(app).library.shelf;
    const std::filesystem::path file = dir.path / "library-reading.json";
    s.reading = Reading{};
    s.reading->last = "f:1";
    // The mark is the time of the change, and a set mark means there is something to save. At 10.9
    // and at exactly 11.0 the save still waits; it has to be more than a second old, as at 11.01.
    s.reading_save_mark = 10.0;
    EXPECT_FALSE(save_shelf_reading(app, 10.9));
    EXPECT_FALSE(save_shelf_reading(app, 11.0));
    EXPECT_TRUE(save_shelf_reading(app, 11.01));
    EXPECT_EQ(app::load_reading_state(dir.path), *s.reading);
    EXPECT_FALSE(s.reading_save_mark.has_value());
    // A failed save (a folder in the file's place) is kept and tried again a second later.
    std::filesystem::remove(file);
    // A folder with the file's name makes the write fail on every platform, with no need to change
    // permissions.
    std::filesystem::create_directory(file);
    s.reading->last = "f:2";
    s.reading_save_mark = 20.0;
    EXPECT_FALSE(save_shelf_reading(app, 21.5));
    ASSERT_TRUE(s.reading_save_mark.has_value());
    EXPECT_FALSE(save_shelf_reading(app, 22.0));
    // With the folder gone the next attempt can succeed; 22.6 is 1.1 seconds after the attempt
    // that failed at 21.5.
    std::filesystem::remove(file);
    EXPECT_TRUE(save_shelf_reading(app, 22.6));
    EXPECT_EQ(app::load_reading_state(dir.path).last, "f:2");
    // The loop's exit saves a fresh change at once.
    s.reading->last = "f:3";
    s.reading_save_mark = 30.0;
    // Takes no time and does not wait out the second, as no later frame would come to do the save.
    flush_shelf_on_exit(app);
    EXPECT_FALSE(s.reading_save_mark.has_value());
    EXPECT_EQ(app::load_reading_state(dir.path).last, "f:3");
}

TEST(ShelfRules, ChipsShareTheWidthAndAnotherFilterResetsTheList) {
    // The row is 358 wide and two gaps of 8 leave 342 for the chips. Each takes a share by its
    // label's width plus padding: 52 + 48 to 92 + 48 is the expected ratio of 100 to 140.
    const auto w = shelf_chip_widths({52.0f, 92.0f, 60.0f}, 358.0f);
    EXPECT_FLOAT_EQ(w[0] + w[1] + w[2], 342.0f);
    EXPECT_FLOAT_EQ(w[0] / w[1], 100.0f / 140.0f);
    screens::ShelfState s;
    ShelfHostState h;
    s.page = 3;
    s.folder = 4;
    h.scroll = 40.0f;
    h.list_position = 7;
    h.list_text = "x";
    // The shelf starts on MyShelf, so this picks the filter that is already on. The page staying
    // at 3 shows that a second press on a chip does not throw the reader back to the start.
    choose_shelf_filter(s, h, screens::ShelfTab::MyShelf);  // the same filter: nothing resets
    EXPECT_EQ(s.page, 3u);
    choose_shelf_filter(s, h, screens::ShelfTab::Recent);
    EXPECT_EQ(s.tab, screens::ShelfTab::Recent);
    EXPECT_EQ(s.page, 0u);
    EXPECT_EQ(s.folder, 0u);
    EXPECT_EQ(h.scroll, 0.0f);
    EXPECT_EQ(h.list_position, 0);
    EXPECT_FALSE(h.list_text.has_value());
}

TEST(ShelfRules, FooterChoice) {
    ShelfHostState h;
    std::vector<screens::ShelfCommand> commands;
    // A choice either records a route for the window or adds a shelf command, not both. Of the
    // three tried here only "home" gives a command, the one that leaves the shelf.
    shelf_footer_choice(h, "settings", commands);
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(h.footer_route, std::optional<std::string_view>("settings"));
    shelf_footer_choice(h, "library", commands);
    EXPECT_TRUE(commands.empty());
    shelf_footer_choice(h, "home", commands);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<screens::LeaveShelf>(commands[0]));
}

TEST_F(Library, WideWindowsUseTheWideHome) {
    int wide = 0;
    lib().shelf_screens.shelf_home_screen = [&](ui::Ui&, screens::ShelfState&, Rect, app::LibraryState&, Rect shelf,
                                                bool running, std::vector<screens::ShelfCommand>& commands) {
        ++wide;
        EXPECT_EQ(shelf.min.x, ui::is_liquid_light() ? 196.0f : 0.0f);
        EXPECT_FALSE(running);
        commands.emplace_back(screens::ShareCollection{"k"});
    };
    f.screen = {1100.0f, 800.0f};
    in.navigation_bar = true;
    in.top_inset = 72.0f;
    const RootOutputs out = frame();
    EXPECT_EQ(wide, 1);
    ASSERT_EQ(out.shelf_commands.size(), 1u);
    EXPECT_EQ(out.shelf_commands[0], screens::ShelfCommand(screens::ShareCollection{"k"}));
    // The other theme has no rail, so the shelf starts at x = 0 and gets the full 1100. The top
    // inset of 72 still applies, as the last check shows.
    theme.set(0);
    f.screen = {1100.0f, 800.0f};
    frame();
    EXPECT_EQ(wide, 2);
    EXPECT_EQ(host().rect.min.y, 72.0f);
}

TEST_F(Library, NarrowHomeButtonsAndChips) {
    f.screen = {390.0f, 800.0f};
    frame();
    frame();
    // W = 358 from x = 16: the three chips share 342, 8 apart.
    const ui::LabelledWidget* chips[] = {f.ctx.find_widget("Của tôi"), f.ctx.find_widget("Được chia sẻ"),
                                         f.ctx.find_widget("Gần đây")};
    for (const auto* c : chips) ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(chips[0]->rect.min.x, 16.0f);
    EXPECT_FLOAT_EQ(chips[2]->rect.max.x, 374.0f);
    // The widths are compared with a small tolerance because they are scaled shares added up in
    // floating point; the outer edges, 16 and 16 + 358 = 374, are checked with the tighter float
    // comparison.
    EXPECT_NEAR(chips[0]->rect.width() + chips[1]->rect.width() + chips[2]->rect.width(), 342.0f, 0.01f);
    EXPECT_NEAR(chips[1]->rect.min.x - chips[0]->rect.max.x, 8.0f, 0.01f);
    frame({InputEvent::activate("Được chia sẻ")});
    EXPECT_EQ(shelf().tab, screens::ShelfTab::Shared);
    frame({InputEvent::activate("Thêm")});
    ASSERT_TRUE(shelf().dialog.has_value());
    EXPECT_EQ(shelf().dialog->kind, screens::ShelfDialog::Kind::LibraryMenu);
    // Choosing an entry of the menu replaces the dialog in place, so the optional stays filled and
    // only its kind changes.
    frame({InputEvent::activate("Thêm vào thư viện")});
    EXPECT_EQ(shelf().dialog->kind, screens::ShelfDialog::Kind::AddToLibrary);
}

TEST_F(Library, ViewerShowsThroughTheBackdrop) {
    shelf().open_game.emplace();
    lib().shelf_screens.shelf_collection_screen = [&](ui::Ui&, double, screens::ShelfState& s, Rect, app::LibraryState&,
                                                      Rect, bool wide, std::vector<screens::ShelfCommand>&) {
        EXPECT_TRUE(wide);
        s.board_viewport = std::array<float, 4>{0.25f, 0.25f, 0.5f, 0.5f};
        s.playing = true;
    };
    frame();
    ASSERT_TRUE(host().viewer.has_value());  // reported this frame, painted around in the next
    EXPECT_FALSE(shelf().board_viewport.has_value());  // taken by the shell
    RootOutputs out;
    // Calls the frame directly and not through frame(), because the time to the next repaint is in
    // the full output, which frame() does not return.
    const ui::FullOutput full = f.frame([&](ui::Ui& ui) { ui_root(ui, app, home, in, out); });
    ASSERT_TRUE(full.repaint_after.has_value());  // a playing collection keeps the 200 ms repaint
    EXPECT_LE(*full.repaint_after, 0.2);
}

// ---- shelf dialogs ----

TEST_F(Library, ActionsSheetReplacedByRename) {
    using Kind = screens::ShelfDialog::Kind;
    shelf().dialog = screens::ShelfDialog{Kind::Actions};
    int frames = 0;
    // The body does not change the dialog it is drawing; it fills `next`, and the host swaps the
    // dialogs once the body has returned. Two calls over two frames show that the new one is first
    // drawn a frame later.
    lib().shelf_screens.dialog_body =
        [&](ui::Ui&, std::string_view title, bool, screens::ShelfDialog& d, app::LibraryState&, screens::ShelfState&,
            Rect, std::vector<screens::ShelfCommand>&, std::optional<screens::ShelfDialog>& next, bool&) {
            ++frames;
            if (d.kind == Kind::Actions) {
                EXPECT_EQ(title, "Thao tác");
                next = screens::ShelfDialog{Kind::Rename, "Ván cũ"};
            } else {
                EXPECT_EQ(title, "Đổi tên");
            }
        };
    frame();
    ASSERT_TRUE(shelf().dialog.has_value());
    EXPECT_EQ(shelf().dialog->kind, Kind::Rename);
    EXPECT_FALSE(shelf_dialog_is_sheet(Kind::Rename));
    EXPECT_TRUE(shelf_dialog_is_sheet(Kind::Actions));
    frame();
    EXPECT_EQ(frames, 2);
    const auto rect = ui::dialog_window_rect(f.ctx, "shelf");
    ASSERT_TRUE(rect.has_value());
    // Half of the 1280 wide window: the rename is a centred dialog, while the actions it replaced
    // are drawn as a sheet.
    EXPECT_NEAR(rect->center().x, 640.0f, 1.0f);  // centred
}

TEST_F(Library, WithoutTheShelfScreensADialogStillCloses) {
    // No dialog_body is set here, so the host's own simple form has to show the message and a
    // working close button. Otherwise a failure notice could not be dismissed.
    shelf().dialog = screens::shelf_notice("Ổ đĩa đầy");
    frame();
    frame();
    EXPECT_TRUE(shown("Ổ đĩa đầy"));  // the notice's message, as the close guard leaves it
    frame({InputEvent::activate("Đóng")});
    EXPECT_FALSE(shelf().dialog.has_value());
}

TEST_F(Library, ConfirmationHidesProgressAndOtherFilesKeepsTheListWhenCancelled) {
    std::vector<FileDialogRequest> asked;
    // Records the request and answers with an empty list, which is how a cancelled file dialog
    // looks to the host.
    lib().shelf_screens.native_dialog = [&](const FileDialogRequest& r) {
        asked.push_back(r);
        return std::vector<std::filesystem::path>{};
    };
    // A running import (never finishing in this test) and a pending confirmation.
    lib().files.import.work.collect = [](const std::filesystem::path&, const std::string&, std::any&,
                                         const ImportOptions&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    start_library_import(lib().files.import, {"/a.pgn"});
    host().pending_import = PendingImport{{"/x/a.pgn", "/x/b.xqf"}, "Của tôi", 2, false};
    frame();
    frame();
    EXPECT_TRUE(shown("Đổi tệp…"));
    // The button of the progress dialog is not there although a run is going on: only one of the
    // two is drawn, and the question waiting for an answer comes first.
    EXPECT_FALSE(shown("Về thư viện"));
    frame({InputEvent::activate("Đổi tệp…")});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Nhập tập kỳ phổ");
    EXPECT_EQ(asked[0].extensions.size(), 17u);
    ASSERT_TRUE(host().pending_import.has_value());
    EXPECT_EQ(host().pending_import->paths, (std::vector<std::filesystem::path>{"/x/a.pgn", "/x/b.xqf"}));
    EXPECT_EQ(host().pending_import->folder_name, "Của tôi");
    frame({InputEvent::activate("Hủy")});
    EXPECT_FALSE(host().pending_import.has_value());
    frame();
    frame();
    // Wait for the first run to end before the test's state goes away.
    for (int i = 0; i < 1000 && lib().files.import.import_receiver; ++i) {
        (void)poll_library_import(lib().files.import);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST_F(Library, OtherFilesAsksForFilesOrAFolder) {
    using Paths = std::vector<std::filesystem::path>;
    // The pending import starts out with one path each time. An empty answer keeps it, and a real
    // answer replaces the whole list without adding to it.
    struct Case {
        const char* name;
        bool folder;
        Paths answer;
        Paths pending;
    } cases[] = {
        {"files, cancelled: the earlier list", false, {}, {"/x/a.pgn"}},
        {"files, chosen", false, {"/y/c.cbl", "/y/d.xqf"}, {"/y/c.cbl", "/y/d.xqf"}},
        {"a folder, chosen", true, {"/y/tập"}, {"/y/tập"}},
    };
    for (const Case& c : cases) {
        std::vector<FileDialogRequest> asked;
        lib().shelf_screens.native_dialog = [&](const FileDialogRequest& r) {
            asked.push_back(r);
            return c.answer;
        };
        host().pending_import = PendingImport{{"/x/a.pgn"}, "Của tôi", 3, c.folder};
        frame();
        frame();
        frame({InputEvent::activate("Đổi tệp…")});
        ASSERT_EQ(asked.size(), 1u) << c.name;
        EXPECT_EQ(asked[0].title, "Nhập tập kỳ phổ") << c.name;
        EXPECT_EQ(asked[0].kind, c.folder ? FileDialogRequest::Kind::Folder : FileDialogRequest::Kind::Open) << c.name;
        // A folder is asked for without a filter, since extensions only say something about files.
        // The same flag picks the kind of dialog and stays set on the pending import.
        EXPECT_EQ(asked[0].extensions, c.folder ? std::vector<std::string>{} : record_extensions()) << c.name;
        ASSERT_TRUE(host().pending_import.has_value()) << c.name;
        EXPECT_EQ(host().pending_import->paths, c.pending) << c.name;
        EXPECT_EQ(host().pending_import->folder_name, "Của tôi") << c.name;
        EXPECT_EQ(host().pending_import->mode, 3u) << c.name;
        EXPECT_EQ(host().pending_import->folder, c.folder) << c.name;
        EXPECT_EQ(lib().files.import.runs_started, 0u) << c.name;  // nothing starts before "Nhập"
    }
}

TEST_F(Library, ProgressShowsUntilHiddenAndTheRunGoesOn) {
    // Shared with the worker's hook by value, so the flag stays alive for as long as the hook may
    // read it, and atomic because two threads use it.
    auto release = std::make_shared<std::atomic<bool>>(false);
    lib().files.import.work.start_walk = nullptr;  // the scripted walk below
    lib().files.import.work.collect = [release](const std::filesystem::path&, const std::string&, std::any&,
                                                const ImportOptions&) {
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    start_library_import(lib().files.import, {"/a.pgn", "/b.pgn"});
    frame();
    frame();
    EXPECT_TRUE(shown("Về thư viện"));
    frame({InputEvent::activate("Về thư viện")});
    EXPECT_TRUE(host().progress_dismissed);
    frame();
    EXPECT_FALSE(shown("Về thư viện"));
    EXPECT_TRUE(lib().files.import.import_receiver.has_value());  // hidden, not stopped
    // Has to come before the wait below: the scripted walk loops until the flag is set, and the
    // run could not end without it.
    release->store(true);
    for (int i = 0; i < 1000 && lib().files.import.import_receiver; ++i) {
        (void)poll_library_import(lib().files.import);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST_F(Library, ConfirmationImportStartsTheRun) {
    std::vector<std::string> names;
    lib().files.import.work.start_walk = nullptr;  // the scripted walk below
    // Runs on the worker and writes to a local of the test without a lock. That holds because the
    // vector is read only after the wait below has seen the run end.
    lib().files.import.work.collect = [&](const std::filesystem::path&, const std::string& name, std::any&,
                                          const ImportOptions&) { names.push_back(name); };
    host().pending_import = PendingImport{{"/x/a.pgn"}, "Của tôi", 5, false};
    // Set as if the progress of an earlier run had been hidden. Starting a new run must clear it,
    // or the new progress would stay out of sight.
    host().progress_dismissed = true;
    frame();
    frame();
    frame({InputEvent::activate("Nhập")});
    EXPECT_FALSE(host().pending_import.has_value());
    EXPECT_TRUE(shelf().import_started);
    EXPECT_EQ(host().import_mode, 5u);
    EXPECT_FALSE(host().progress_dismissed);
    EXPECT_TRUE(host().refresh_after_import);
    EXPECT_EQ(lib().files.import.runs_started, 1u);
    for (int i = 0; i < 1000 && lib().files.import.import_receiver; ++i) {
        (void)poll_library_import(lib().files.import);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The hook gets the path's file name, "a.pgn" for "/x/a.pgn", and is called once for the one
    // path.
    EXPECT_EQ(names, std::vector<std::string>{"a.pgn"});
}

}  // namespace
}  // namespace velqa::shell

namespace velqa::shell {
namespace {

TEST(ShelfRules, TheFourBuiltInTexturesDecode) {
    for (std::string_view name : {"shelf-folder", "shelf-cover-green", "shelf-cover-red", "shelf-cover-blue"}) {
        const auto image = built_in_shelf_image(name);
        ASSERT_TRUE(image.has_value()) << name;
        EXPECT_GT(image->width, 0u) << name;
    }
    // An unknown name gives an empty result and no substitute picture, so the caller can tell that
    // there is none.
    EXPECT_FALSE(built_in_shelf_image("shelf-cover-gold").has_value());
}

TEST_F(Library, TexturesLoadOnceOnTheFirstShelfFrame) {
    int loads = 0;
    // Counts the requests and passes the real pictures on. Two frames and four textures must give
    // four calls; decoding them in each frame would give eight.
    lib().shelf_screens.texture_image = [&](std::string_view name) {
        ++loads;
        return built_in_shelf_image(name);
    };
    frame();
    frame();
    EXPECT_EQ(loads, 4);
    ASSERT_TRUE(shelf().shelf_textures.has_value());
    for (const auto& t : *shelf().shelf_textures) EXPECT_TRUE(bool(t));
}

// ---- the shelf over the real library ----

// A game distinct by `n`, filed in `folders`.
void add_game(app::LibraryState& state, int n, std::vector<std::uint32_t> folders = {}) {
    static const char* firsts[] = {"h2e2", "b2e2", "h0g2", "b0c2"};
    record::CanonicalRecord r;
    r.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
    r.meta.red = "Đỏ " + std::to_string(n);
    record::RecordNode child;
    child.id = record::node_id_from_number(1);
    child.move_uci = firsts[n % 4];
    r.root.children.push_back(std::move(child));
    tsb::AddOptions options;
    options.folders = std::move(folders);
    options.modified_at = 1000 + n;
    ASSERT_TRUE(tsb::add_game_record(state.active, std::move(r), options));
}

// Creates a folder and turns it into a collection, returning its id, or 0 when the folder could
// not be made. With `imported` it first gets a source format property, and that is what puts the
// set on the shared shelf and not on the user's own.
std::uint32_t add_set(app::LibraryState& state, std::uint32_t parent, const std::string& name, bool imported) {
    auto id = tsb::create_library_folder(state.active, parent, name, std::nullopt);
    EXPECT_TRUE(id);
    if (!id) return 0;
    if (imported) {
        EXPECT_TRUE(tsb::update_folder_properties(state.active, *id, std::nullopt,
                                                  std::map<std::string, std::string>{{"src.format", "pgn"}})); }
    EXPECT_TRUE(tsb::make_collection_from_folder(state.active, *id));
    return *id;
}

// The shelf over a temporary store, in a window 390 wide, which gives the narrow home.
struct RealShelf : Library {
    RealShelf() {
        app.library.active = app::make_temporary_store();
        f.screen = {390.0f, 800.0f};
    }
};

TEST_F(RealShelf, TheNarrowHomeFollowsTheLibrary) {
    frame();
    EXPECT_FALSE(shown("Khai cuộc"));
    // Folders and sets show at the next frame; the imported set only on the shared shelf.
    auto folder = tsb::create_library_folder(app.library.active, 0, "Khai cuộc", std::nullopt);
    ASSERT_TRUE(folder);
    const std::uint32_t set = add_set(app.library, *folder, "Pháo đầu", false);
    add_game(app.library, 2, {set});
    add_game(app.library, 3, {set});
    const std::uint32_t imported = add_set(app.library, 0, "Giải 2024", true);
    add_game(app.library, 4, {imported});
    frame();
    EXPECT_EQ(host().collections,
              (std::vector<app::SubshelfEntry>{{"Khai cuộc", 1, *folder, false}}));  // the imported set is no folder
    EXPECT_TRUE(shown("Khai cuộc"));
    EXPECT_FALSE(shown("Giải 2024"));
    frame({InputEvent::activate("Được chia sẻ")});
    // The press is handled in the frame before, and the list of the newly chosen shelf is checked
    // after one more frame.
    frame();
    EXPECT_TRUE(shown("Giải 2024"));
    EXPECT_FALSE(shown("Khai cuộc"));
    // "Gần đây" lists what was read, here nothing yet.
    frame({InputEvent::activate("Gần đây")});
    frame();
    EXPECT_TRUE(painted(app::kNoRecentReading));
    // Back on the own shelf the folder's tile opens it; its set is listed there.
    frame({InputEvent::activate("Của tôi")});
    frame();
    frame({InputEvent::activate("Khai cuộc")});
    frame();
    EXPECT_EQ(shelf().folder, *folder);
    EXPECT_TRUE(shown("Pháo đầu"));
    // Counts how often the collection view is drawn. The frame with the press only opens the
    // collection; the next one draws it, hence exactly one.
    int collection_frames = 0;
    lib().shelf_screens.shelf_collection_screen = [&](ui::Ui&, double, screens::ShelfState&, Rect, app::LibraryState&,
                                                      Rect, bool wide, std::vector<screens::ShelfCommand>&) {
        EXPECT_FALSE(wide);
        ++collection_frames;
    };
    frame({InputEvent::activate("Pháo đầu")});
    ASSERT_TRUE(shelf().open_game.has_value());
    EXPECT_EQ(shelf().open_key, app::folder_key(set));
    EXPECT_EQ(shelf().game_keys.size(), 2u);
    frame();
    EXPECT_EQ(collection_frames, 1);
}

TEST_F(RealShelf, TheNarrowHomeShowsWhatWasReadAndSearches) {
    auto folder = tsb::create_library_folder(app.library.active, 0, "Khai cuộc", std::nullopt);
    ASSERT_TRUE(folder);
    const std::uint32_t set = add_set(app.library, *folder, "Pháo đầu", false);
    for (int i = 0; i < 60; ++i) add_game(app.library, i, {set});
    frame();
    // The header's buttons are the shelf's icon buttons.
    const ui::LabelledWidget* more = f.ctx.find_widget("Thêm");
    ASSERT_NE(more, nullptr);
    // The button is 44 wide and ends at 330 + 44 = 374, the same 16 from the window's edge as the
    // rest of the narrow home.
    EXPECT_EQ(more->rect, ui::Rect::from_min_size({330.0f, 0.0f}, {44.0f, 44.0f}));

    // "Gần đây": the collection read last has its continue-reading card.
    app::Reading reading;
    const app::ShelfKey key = app::folder_key(set);
    const auto ids = app::item_record_ids(shelf().collection_cache, app.library.active, key);
    ASSERT_EQ(ids.size(), 60u);
    // Position 29 counts from zero, so it is the thirtieth of 60 games, and (29 + 1) / 60 gives
    // the 50% on the card.
    reading.collections[app::format_shelf_key(key)] = app::ReadPos{tsb::uuid_to_text(ids[29]), "", 29, 60, 0, 5};
    shelf().reading = reading;
    frame({InputEvent::activate("Gần đây")});
    frame();
    EXPECT_TRUE(shown("Tiếp tục  ›"));
    EXPECT_TRUE(painted("50%"));
    // Without the collection view the card's button selects the collection.
    lib().shelf_screens.shelf_collection_screen = nullptr;
    frame({InputEvent::activate("Tiếp tục  ›")});
    EXPECT_FALSE(shelf().open_game.has_value());
    EXPECT_EQ(shelf().selected, std::optional<std::string>(app::format_shelf_key(key)));

    // Typing, then the pause: the results stand in for the list, 50 entries at a time.
    frame({InputEvent::activate("Của tôi")});
    const ui::LabelledWidget* field = f.ctx.find_widget("Tìm thư mục, tập kỳ phổ, bài học");
    ASSERT_NE(field, nullptr);
    const ui::Vec2 c = field->rect.center();
    // A real press and release on the field gives it the focus; typed text would have nowhere to
    // go without it. They come in two frames.
    frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, ui::PointerButton::Primary, true)});
    frame({InputEvent::pointer_button(c, ui::PointerButton::Primary, false)});
    frame({InputEvent::typed("đỏ")});
    EXPECT_EQ(shelf().search_text, "đỏ");
    // The text is already in the state, but the search waits for a pause in the typing. Moving the
    // clock 0.3 seconds on is enough to start it. The lower-case "đỏ" finds the names written
    // "Đỏ".
    EXPECT_FALSE(painted("60 kết quả"));
    f.time += 0.3;
    frame();
    frame();
    EXPECT_TRUE(painted("60 kết quả"));  // the games by their red player's name
    f.screen = {390.0f, 8000.0f};  // tall enough for every row of the first page
    frame();
    frame();
    EXPECT_TRUE(shown("Xem thêm (10 còn lại)"));
    // Game 0 is the oldest of the 60 and not among the first 50 results, which makes it a good
    // sign of the second page. Its black player has no name, so the title shows a question mark.
    EXPECT_FALSE(shown("Bài 1 · Đỏ 0 – ?"));
    frame({InputEvent::activate("Xem thêm (10 còn lại)")});
    EXPECT_EQ(shelf().search_pages, 1u);
    frame();
    frame();
    EXPECT_FALSE(shown("Xem thêm (10 còn lại)"));
    EXPECT_TRUE(shown("Bài 1 · Đỏ 0 – ?"));
}

// Seventy sets fill one page of 64 and leave 6 for the next; a page past the end is empty and not
// an error. The folders have to be read into the state by refresh_shelf_folders first, as the
// empty state at the start shows.
TEST_F(RealShelf, ItemsComeInPagesOf64) {
    const screens::ShelfState empty;
    EXPECT_TRUE(list_shelf_items(empty, app.library, 0, 0).empty());
    for (int i = 0; i < 70; ++i) add_set(app.library, 0, "Tập " + std::to_string(i), false);
    screens::ShelfState s;
    ShelfHostState h;
    refresh_shelf_folders(s, h, app.library);
    EXPECT_EQ(list_shelf_items(s, app.library, 0, 0).size(), 64u);
    EXPECT_EQ(list_shelf_items(s, app.library, 1, 0).size(), 6u);
    EXPECT_TRUE(list_shelf_items(s, app.library, 2, 0).empty());
    // An App whose library never opened draws an empty shelf.
    app::LibraryState none;
    refresh_shelf_folders(s, h, none);
    EXPECT_TRUE(h.collections.empty());
    EXPECT_TRUE(list_shelf_items(s, none, 0, 0).empty());
}

// The list scrolled down on one filter starts at its top on another.
TEST_F(RealShelf, AnotherChipScrollsTheListBackToTheTop) {
    // Both shelves get 40 sets, more than fit in the window. With a short second list the scroll
    // would return to 0 merely because there was nothing to scroll.
    for (int i = 0; i < 40; ++i) {
        add_set(app.library, 0, "Của tôi " + std::to_string(i), false);
        add_set(app.library, 0, "Nhập " + std::to_string(i), true);
    }
    frame();
    frame();
    // The pointer is put over the list before each turn of the wheel, so that the scrolling goes
    // to the list.
    for (int i = 0; i < 10; ++i) frame({InputEvent::pointer_moved({195, 400}), InputEvent::scrolled({0, -3})});
    frame();
    ASSERT_GT(host().scroll, 100.0f);
    frame({InputEvent::activate("Được chia sẻ")});
    frame();
    frame();
    EXPECT_EQ(host().scroll, 0.0f);
    const ui::LabelledWidget* first = f.ctx.find_widget("Nhập 0");
    ASSERT_NE(first, nullptr);
    EXPECT_LT(first->rect.min.y, 800.0f / 2);  // near the top, not scrolled away
}

TEST_F(RealShelf, ReadingStateComesFromAndGoesToTheDataDirectory) {
    TestDir dir;
    app.data_dir = dir.path;
    Reading stored;
    stored.last = "f:7";
    stored.bookmarks = {"0123456789abcdef0123456789abcdef"};
    ASSERT_TRUE(app::save_reading_state(dir.path, stored));
    // The first frame reads the stored state from the data directory; the shelf has none of its
    // own before that.
    frame();
    ASSERT_TRUE(shelf().reading.has_value());
    EXPECT_EQ(*shelf().reading, stored);
    // A change saved a second later by the frame, into library-reading.json.
    app::toggle_bookmark(*shelf().reading, "fedcba9876543210fedcba9876543210");
    // Dated two seconds back, past the one-second wait, so the very next frame does the save and
    // the test needs no real delay.
    shelf().reading_save_mark = f.ctx.time() - 2.0;
    frame();
    EXPECT_FALSE(shelf().reading_save_mark.has_value());
    EXPECT_EQ(app::load_reading_state(dir.path), *shelf().reading);
    EXPECT_EQ(app::load_reading_state(dir.path).bookmarks.size(), 2u);
}

// The shelf open on the first game of a real library, with a note being typed on its root.
struct OpenShelf : Library {
    TestDir dir;
    std::string key;
    OpenShelf() {
        f.screen = {390.0f, 800.0f};
        app.library = app::open_library_workspace(dir.path);
        EXPECT_TRUE(app.library.active_path.has_value()) << app.library.open_error.value_or("");
        add_game(app.library, 1);
        lib().shelf_screens.shelf_collection_screen = [](ui::Ui&, double, screens::ShelfState&, Rect,
                                                         app::LibraryState&, Rect, bool,
                                                         std::vector<screens::ShelfCommand>&) {};
        // The pair 1, 0 opens the games that lie in no collection; the reading state later names
        // this place "loose:0". A collection is opened with 0 and its folder's id.
        screens::shelf_open_collection(shelf(), shelf_library(app), 1, 0, false, 0, false);
        EXPECT_TRUE(shelf().open_game.has_value());
        // Kept in the fixture, because leaving the shelf closes the game and the test still has to
        // find it in the library afterwards.
        key = shelf().game_key;
        shelf().note_text = "thế trận mở";
        shelf().note_dirty = 1.0;
    }
    // Reads the note from the library and not from the open shelf, so it shows what was really
    // stored. An empty result can mean that the game did not open or that it has no note.
    std::optional<std::string> stored_note() {
        auto game = app::open_library_game(app.library, key, std::nullopt);
        if (!game) return std::nullopt;
        return game->root.comment_mine;
    }
};

TEST_F(OpenShelf, TheCloseGuardSavesTheNoteBeingTyped) {
    EXPECT_EQ(commit_pending_shelf_edits(app), std::nullopt);
    EXPECT_EQ(stored_note(), std::optional<std::string>("thế trận mở"));
    EXPECT_FALSE(shelf().note_dirty.has_value());
    EXPECT_EQ(commit_pending_shelf_edits(app), std::nullopt);  // nothing pending any more
}

TEST_F(OpenShelf, AFailedNoteKeepsTheWindowOpenOnceAndStaysPending) {
    // Makes each write to the library fail, and the guard has to pass on the library's own error
    // code in its message.
    app.library.active.container.read_only = true;
    const std::optional<std::string> failure = commit_pending_shelf_edits(app);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("TSB-E19"), std::string::npos) << *failure;
    EXPECT_EQ(shelf().dialog, screens::shelf_notice(*failure));
    bool stayed_open = false;
    // The caller keeps stayed_open between attempts. With the flag still false a failure holds the
    // window back, so the user gets to see the notice before anything is lost.
    EXPECT_FALSE(shelf_close_allowed(failure, stayed_open));
    // Still pending: once the library takes writes again the next close stores it.
    ASSERT_TRUE(shelf().note_dirty.has_value());
    app.library.active.container.read_only = false;
    EXPECT_EQ(commit_pending_shelf_edits(app), std::nullopt);
    EXPECT_EQ(stored_note(), std::optional<std::string>("thế trận mở"));
}

TEST_F(OpenShelf, LeavingTheShelfSavesTheNoteAndTheReadingPosition) {
    app.data_dir = dir.path;
    run_shelf_command(app, screens::LeaveShelf{});
    // Leaving closes the shelf and the game, so the note and the place in the collection have to
    // be written on the way out; afterwards there is no open game to take them from.
    EXPECT_FALSE(app.library_screen_open);
    EXPECT_FALSE(shelf().open_game.has_value());
    EXPECT_EQ(stored_note(), std::optional<std::string>("thế trận mở"));
    EXPECT_EQ(app::load_reading_state(dir.path).last, "loose:0");
}

// Calls the shelf's commands one after another and follows what the shell does for each. The
// recorded requests are numbered through the whole test: 0 is the file picker, 1 the folder
// picker, 2 the save dialog.
TEST_F(RealShelf, OutcomesTheShellCarriesOut) {
    std::vector<FileDialogRequest> asked;
    // The hook holds it by reference, so each assignment below decides what the next dialog
    // answers. It starts empty, which is a cancel.
    std::vector<std::filesystem::path> answer;
    lib().shelf_screens.native_dialog = [&](const FileDialogRequest& r) {
        asked.push_back(r);
        return answer;
    };
    const std::uint32_t set = add_set(app.library, 0, "Pháo đầu", false);
    add_game(app.library, 1, {set});
    // A failure is shown on the shelf.
    run_shelf_command(app, screens::ShareCollection{"x"});
    EXPECT_EQ(shelf().dialog, screens::shelf_notice("Tập không hợp lệ"));
    // The pickers: cancelled, nothing waits; chosen, the confirmation names the folder.
    run_shelf_command(app, screens::ImportFilesInto{set});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Nhập tập kỳ phổ");
    EXPECT_EQ(asked[0].extensions, record_extensions());
    EXPECT_FALSE(host().pending_import.has_value());
    answer = {"/y/tập"};
    run_shelf_command(app, screens::ImportFolderInto{set});
    EXPECT_EQ(asked[1].title, "Nhập thư mục kỳ phổ");
    EXPECT_EQ(asked[1].kind, FileDialogRequest::Kind::Folder);
    ASSERT_TRUE(host().pending_import.has_value());
    EXPECT_EQ(host().pending_import->paths, answer);
    EXPECT_EQ(host().pending_import->folder_name, "Pháo đầu");
    EXPECT_TRUE(host().pending_import->folder);
    EXPECT_EQ(host().pending_import->target, set);
    host().pending_import.reset();
    // The export: the save dialog with the collection's file name, then the report.
    TestDir dir;
    answer = {dir.path / "chia-se.tsb"};
    run_shelf_command(app, screens::ShareCollection{"f:" + std::to_string(set)});
    EXPECT_EQ(asked[2].title, "Chia sẻ tập kỳ phổ (.tsb)");
    EXPECT_EQ(asked[2].kind, FileDialogRequest::Kind::Save);
    EXPECT_EQ(asked[2].proposed_name, screens::shelf_export_file_name({"Pháo đầu", set}));
    EXPECT_TRUE(std::filesystem::exists(answer[0]));
    EXPECT_EQ(shelf().dialog, screens::shelf_notice(screens::shelf_export_report("Pháo đầu", 1, answer[0].string())));
    // Into a folder that is not there: where it went wrong, then why.
    answer = {dir.path / "thiếu" / "chia-se.tsb"};
    run_shelf_command(app, screens::ShareCollection{"f:" + std::to_string(set)});
    EXPECT_EQ(shelf().dialog, screens::shelf_notice("Không xuất được vào " + answer[0].string() +
                                                    ": Không có tệp hoặc thư mục này"));
    // The manager, where the person left it, without a password half typed.
    lib().manager.unlock_password = "cũ";
    lib().manager.view.filter.page = 3;
    run_shelf_command(app, screens::OpenLibraryManager{});
    EXPECT_TRUE(root_of(app).library_manager);
    // The password is wiped on the way in as well as on the way out, while the page of the list is
    // kept.
    EXPECT_TRUE(lib().manager.unlock_password.empty());
    EXPECT_EQ(lib().manager.view.filter.page, 3u);
}

TEST_F(RealShelf, ANewRecordFromTheShelfSavesIntoItsFolder) {
    const std::uint32_t set = add_set(app.library, 0, "Sổ tay", false);
    RootOutputs out;
    out.shelf_commands = {screens::ComposeRecordIn{set}};
    std::vector<std::string> dispatched;
    // What the program's compose does: the record screen opens on a new record.
    auto dispatch = [&](App& a, const std::vector<screens::UiAction>& actions) {
        for (const screens::UiAction& action : actions) {
            dispatched.emplace_back(screens::ui_kind_name(action.kind));
            a.record_wiring = std::make_shared<RecordWiring>();
            a.record_wiring->view.state = std::make_unique<RecordScreenState>();
        }
    };
    carry_out_root_outputs(app, out, dispatch);
    EXPECT_EQ(dispatched, std::vector<std::string>{std::string(screens::ui_kind_name(screens::UiKind::ComposeRecord))});
    ASSERT_TRUE(app.record_wiring && app.record_wiring->view.state);
    // The folder travels in the shelf command and not in the dispatched action, so the shell has
    // to carry it over to the record screen.
    EXPECT_EQ(app.record_wiring->view.state->target_folder, std::optional<std::uint32_t>(set));
}

TEST_F(RealShelf, AShelfImportGoesIntoItsFolder) {
    TestDir dir;
    const std::filesystem::path pgn = dir.path / "a.pgn";
    std::ofstream(pgn) << "[Game \"Chinese Chess\"]\n[Event \"Thu\"]\n[Result \"*\"]\n[Format \"ICCS\"]\n\n"
                          "1. H2-E2 H9-G7 2. H0-G2 I9-H9 *\n";
    app.library = app::open_library_workspace(dir.path);
    const std::uint32_t set = add_set(app.library, 0, "Giải", false);
    lib().shelf_screens.native_dialog = [&](const FileDialogRequest&) { return std::vector<std::filesystem::path>{pgn}; };
    run_shelf_command(app, screens::ImportFilesInto{set});
    ASSERT_TRUE(host().pending_import.has_value());
    frame();
    frame();
    frame({InputEvent::activate("Nhập")});
    EXPECT_TRUE(shelf().import_started);
    for (int i = 0; i < 2000 && lib().files.import.import_receiver; ++i) {
        // Goes through the program's poll, which also files the games and tidies up; the bare
        // receiver poll used in the dialog tests would leave the library as it was.
        poll_import(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(shelf().import_started) << app.notice.value_or("");
    // Left in place, the target would send the next import, started from somewhere else, into this
    // folder too.
    EXPECT_FALSE(lib().files.import.import_options.target_folder.has_value());  // for that run only
    // Reads the folders again first, because the ids below come from the shelf's cache, which was
    // filled without the new game.
    screens::load_folder_collections(shelf(), app.library);
    EXPECT_EQ(app::item_record_ids(shelf().collection_cache, app.library.active, app::folder_key(set)).size(), 1u)
        << app.notice.value_or("");
}


// ---- the collection view in the window ----

// Three three-move games of one collection in a library on disk, opened from the shelf and
// drawn by the real collection view; the clock is the frames' own, moved by the tests.
struct ReadingCollection : Library {
    TestDir dir;
    std::uint32_t set = 0;
    ReadingCollection() {
        app.data_dir = dir.path;
        app.library = app::open_library_workspace(dir.path);
        EXPECT_TRUE(app.library.active_path.has_value()) << app.library.open_error.value_or("");
        set = add_set(app.library, 0, "Tập đọc", false);
        const std::vector<std::string> lines[3] = {
            {"h2e2", "h9g7", "h0g2"}, {"b2e2", "b9c7", "b0c2"}, {"h2e2", "b9c7", "h0g2"}};
        for (int i = 0; i < 3; ++i) {
            // The three lines differ in at least one move, so none is a duplicate of another. The
            // title from line_game would be the same for all three and is replaced by a numbered
            // one.
            record::CanonicalRecord r = line_game(lines[i]);
            r.meta.title = "Bài số " + std::to_string(i + 1);
            tsb::AddOptions options;
            options.folders = {set};
            EXPECT_TRUE(tsb::add_game_record(app.library.active, std::move(r), options));
        }
        // The tests read the library again from disk, so the games have to be committed before
        // anything is opened.
        EXPECT_TRUE(app::commit_library_changes(app.library));
        screens::shelf_open_collection(shelf(), shelf_library(app), 0, set, false, 0, false);
        EXPECT_TRUE(shelf().open_game.has_value());
    }
    // The number of moves from the start to the current node. The path includes the root, so a
    // path of three nodes is ply 2 and the root itself is 0.
    std::size_t ply() {
        const auto& g = *shelf().open_game;
        return record::path_to_node(g.record.root, g.current)->size() - 1;
    }
    // A press in one frame, its release in the next (the toolkit takes one change of a key a frame).
    RootOutputs key(ui::Key k) {
        RootOutputs out = frame({InputEvent::key_event(k, true)});
        frame({InputEvent::key_event(k, false)});
        return out;
    }
    // A pointer press and release on the widget of `label`, then a frame to settle.
    void click(std::string_view label) {
        const ui::LabelledWidget* w = f.ctx.find_widget(label);
        ASSERT_NE(w, nullptr) << label;
        const ui::Vec2 c = w->rect.center();
        frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, ui::PointerButton::Primary, true)});
        frame({InputEvent::pointer_button(c, ui::PointerButton::Primary, false)});
        frame();
    }
    // Picks the save-note commands out of a frame's outputs, in their order. Frames only report
    // them; nothing is stored until one is given to run_shelf_command.
    static std::vector<screens::SaveNote> notes(const RootOutputs& out) {
        std::vector<screens::SaveNote> found;
        for (const auto& c : out.shelf_commands)
            if (const auto* n = std::get_if<screens::SaveNote>(&c)) found.push_back(*n);
        return found;
    }
    // The library read again from disk, as after a restart (the old one lets its lock go first).
    std::optional<std::string> stored_note(const std::string& key) {
        app.library = app::LibraryState{};
        app.library = app::open_library_workspace(dir.path);
        auto game = app::open_library_game(app.library, key, std::nullopt);
        if (!game) return std::nullopt;
        return game->root.comment_mine;
    }
};

TEST_F(ReadingCollection, KeysPlaybackAndTheBoardInTheWideView) {
    frame();
    ASSERT_TRUE(shown("Về thư viện"));
    ASSERT_TRUE(shown("Tới một nước"));
    EXPECT_TRUE(shown("Đọc tiếp"));
    // The board sits in its column and the shell takes its place for the scene.
    ASSERT_TRUE(host().viewer.has_value());
    const auto vp = shelf_board_viewport(app, 1280.0f, 800.0f);
    // The viewport is a fraction of the window, so it is scaled by 1280 and 800 to be compared
    // with the column in points. The board must stay within the column's sides and start 60 below
    // its top.
    ASSERT_TRUE(vp.has_value());
    const screens::WideColumns cols = screens::wide_columns(host().rect, true, true);
    EXPECT_GE(vp->x * 1280.0f, cols.board.min.x - 0.01f);
    EXPECT_LE((vp->x + vp->width) * 1280.0f, cols.board.max.x + 0.01f);
    EXPECT_NEAR(vp->y * 800.0f, cols.board.min.y + 60.0f, 0.01f);
    // Right held: one step for each frame with a press.
    frame({InputEvent::key_event(ui::Key::Right, true)});
    frame({InputEvent::key_event(ui::Key::Right, true), InputEvent::key_event(ui::Key::Right, true)});
    EXPECT_EQ(ply(), 2u);  // two auto-repeats in one frame still step once
    frame({InputEvent::key_event(ui::Key::Right, false)});
    EXPECT_EQ(ply(), 2u);
    frame({InputEvent::activate("Về cuối")});
    EXPECT_EQ(ply(), 3u);
    frame({InputEvent::activate("Phát")});
    EXPECT_TRUE(shelf().playing);
    // The clock is moved by hand around the 1.2 seconds between two steps. At the end of the line
    // there is no move to make, so playback still runs after 1.1 seconds and stops once the step
    // falls due, leaving the ply at 3.
    f.time += 1.1;
    frame();
    EXPECT_TRUE(shelf().playing);
    f.time += 0.2;
    frame();
    EXPECT_FALSE(shelf().playing);  // 1.2 s later, without moving
    EXPECT_EQ(ply(), 3u);
    // Autoplay from the start ends at the line's end.
    key(ui::Key::Home);
    key(ui::Key::Space);
    // Each turn moves the clock past one step. Three steps reach the end and one more stops the
    // playback; the limit of 8 only guards against a playback that does not stop.
    for (int i = 0; i < 8 && shelf().playing; ++i) {
        f.time += 1.25;
        frame();
    }
    EXPECT_FALSE(shelf().playing);
    EXPECT_EQ(ply(), 3u);
    // Page Down opens the next entry; "Bài tiếp →" too.
    key(ui::Key::PageDown);
    EXPECT_EQ(shelf().index, 1u);
    frame({InputEvent::activate("Bài tiếp →")});
    EXPECT_EQ(shelf().index, 2u);
}

TEST_F(ReadingCollection, ANoteIsStoredOnlyAfterItsIdleTimeAndSurvivesARestart) {
    f.screen = {800.0f, 900.0f};  // the narrow view
    frame();
    frame({InputEvent::activate("Ghi chú của tôi")});
    EXPECT_EQ(shelf().side_tab, 2);
    const std::string game = shelf().game_key;
    click("Ghi chú riêng cho nước này…");
    frame({InputEvent::typed("thế mở")});
    ASSERT_TRUE(shelf().note_dirty.has_value());
    const double typed = *shelf().note_dirty;
    // The note is sent 1.5 seconds after the last typing, and the two frames are put on either
    // side of that, at 1.4 and 1.6. The sixtieth of a second taken off allows for the frame's own
    // step of the clock.
    f.time = typed + 1.4 - 1.0 / 60.0;
    EXPECT_TRUE(notes(frame()).empty());
    f.time = typed + 1.6 - 1.0 / 60.0;
    const std::vector<screens::SaveNote> saved = notes(frame());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].note, "thế mở");
    EXPECT_EQ(saved[0].game, game);
    // Carries out the command the frame reported. Only now can the note be found on disk, which
    // the reading after a restart checks.
    run_shelf_command(app, saved[0]);
    EXPECT_EQ(stored_note(game), std::optional<std::string>("thế mở"));

    // Typing then leaving the editor: stored on the next frame.
    frame({InputEvent::typed(" hay")});
    ASSERT_TRUE(shelf().note_dirty.has_value());
    // A click outside the editor (on the board) ends the editing.
    const ui::Vec2 away{300.0f, 400.0f};
    frame({InputEvent::pointer_moved(away), InputEvent::pointer_button(away, ui::PointerButton::Primary, true)});
    std::vector<screens::SaveNote> next = notes(
        frame({InputEvent::pointer_button(away, ui::PointerButton::Primary, false)}));
    // The save may come with the release or a frame or two later, so the loop accepts any of
    // these. No time is added to the clock: losing the focus sends the note, not the idle wait.
    for (int i = 0; i < 2 && next.empty(); ++i) next = notes(frame());
    ASSERT_EQ(next.size(), 1u);
    // The command carries the whole text of the note and not only the part typed since the last
    // save.
    EXPECT_EQ(next[0].note, "thế mở hay");
}

TEST_F(ReadingCollection, EscapeClosesTheContentsFirstAndBackFlushes) {
    f.screen = {800.0f, 900.0f};
    frame();
    EXPECT_TRUE(shelf_collection_shown(app));
    frame({InputEvent::activate("Mục lục")});
    EXPECT_TRUE(shelf().toc_open);
    frame();
    EXPECT_TRUE(shown("Đọc tiếp"));
    // Escape takes away one layer at a time: the contents go and the collection behind them stays
    // open.
    key(ui::Key::Escape);
    EXPECT_FALSE(shelf().toc_open);
    EXPECT_TRUE(shelf().open_game.has_value());
    // A note typed a moment ago goes out with "Về thư viện", and the reading state is written.
    shelf().note_text = "vừa gõ";
    // Dated at the current moment, so the idle time cannot have passed and the only reason to send
    // the note is that the view is being left.
    shelf().note_dirty = f.time;
    const RootOutputs out = frame({InputEvent::activate("Về thư viện")});
    EXPECT_FALSE(shelf().open_game.has_value());
    ASSERT_EQ(notes(out).size(), 1u);
    EXPECT_EQ(app::load_reading_state(dir.path).last, "f:" + std::to_string(set));
    frame();
    EXPECT_TRUE(shown("Thêm vào thư viện"));  // the narrow home again
}

TEST_F(ReadingCollection, NothingIsPaintedInsideTheBoardViewport) {
    // Once in the wide and once in the narrow arrangement, because the board and the text around
    // it are placed differently in each.
    for (const ui::Vec2 screen : {ui::Vec2{1280.0f, 800.0f}, ui::Vec2{800.0f, 900.0f}}) {
        f.screen = screen;
        frame();
        frame();  // the backdrop follows the placement reported a frame before
        ASSERT_TRUE(host().viewer.has_value());
        const auto [fx, fy, fw, fh] = *host().viewer;
        const Rect shelf_rect = host().rect;
        // Turns the reported fractions back into points of the shelf, the same sum the backdrop's
        // bands are made from.
        const Rect board = Rect::from_min_size(
            {shelf_rect.min.x + fx * shelf_rect.width(), shelf_rect.min.y + fy * shelf_rect.height()},
            {fw * shelf_rect.width(), fh * shelf_rect.height()});
        // Without this a report of no size would pass, as nothing could overlap it.
        ASSERT_GT(board.width(), 100.0f);
        // One point is taken off each side, so fills that meet the board's edge, or cross it by a
        // rounding, are not counted as painted over it.
        const Rect inside = board.shrink(1.0f);
        auto overlaps = [&](Rect r) {
            return r.max.x > inside.min.x && r.min.x < inside.max.x && r.max.y > inside.min.y && r.min.y < inside.max.y;
        };
        for (const auto& [layer, shape] : f.ctx.recorded_shapes()) {
            if (const auto* r = std::get_if<ui::RectShape>(&shape)) {
                // A fully transparent rectangle may lie over the board, since it hides nothing;
                // any other fill would cover the 3D scene.
                EXPECT_FALSE(!r->fill.is_transparent() && overlaps(r->rect)) << screen.x << ": a fill over the board";
            }
            if (const auto* t = std::get_if<ui::TextShape>(&shape)) {
                EXPECT_FALSE(overlaps(Rect::from_min_size(t->pos, t->galley.size))) << screen.x << ": text over the board";
            }
        }
    }
}

TEST_F(ReadingCollection, TheCloseGuardStoresANoteTypedJustBeforeClosing) {
    const std::string game = shelf().game_key;
    // Marks the reading position as unsaved. The file is then removed, so the position read back
    // at the end can only come from the guard.
    shelf().reading_save_mark = 0.0;
    std::filesystem::remove(dir.path / "library-reading.json");
    shelf().note_text = "kịp lưu";
    shelf().note_dirty = 100.0;  // under 1.5 s ago: no timed save has run
    EXPECT_EQ(commit_pending_shelf_edits(app), std::nullopt);
    EXPECT_FALSE(shelf().note_dirty.has_value());
    EXPECT_FALSE(shelf().reading_save_mark.has_value());
    // Both the note and the place in the collection are stored by the one call, with no frame run
    // between the typing and the close.
    EXPECT_EQ(stored_note(game), std::optional<std::string>("kịp lưu"));
    EXPECT_EQ(app::load_reading_state(dir.path).last, "f:" + std::to_string(set));
}

}  // namespace
}  // namespace velqa::shell
