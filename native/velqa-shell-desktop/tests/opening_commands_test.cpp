/*
 * Exercises the opening-tree commands and the guard that runs before a page is left, with the
 * store working in a test directory and the study trainer replaced by a recorder. Tests send
 * commands through `run` and page changes through `guard`, then read the notice, the shell's flags
 * and the recorded calls. While the tree screen is shown, `app.spare_world` holds the personal
 * game's board; leaving must hand it back to `app.world`. A tree must be saved before it can be
 * trained. The last two tests bind the study trainer itself.
 */
#include "velqa-shell-desktop/study/opening_commands.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "velqa-base/atomic_file.hpp"
#include "velqa-engine/client.hpp"
#include "velqa-shell-desktop/tests/fake_record_library.hpp"
#include "velqa-shell-desktop/tests/test_dir.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-world/session_board.hpp"

namespace velqa::shell {
namespace {

using screens::UiAction;
using screens::UiKind;

// A trainer that records what it was asked.
struct FakeTrainer {
    // One line per logged call, in order; `feedback` and `take_message` are not logged, so a
    // command that just reads them leaves the count unchanged.
    std::vector<std::string> calls;
    // When set, `start_run` logs the call and then fails with this text; `today` and `restart`
    // ignore it.
    std::optional<std::string> refuse;
    // Handed out once: `take_message` moves it out and leaves none, so a message still here after
    // a command shows that the command did not take it.
    std::optional<std::string> message;
    std::optional<std::uint8_t> feedback;  // none: no run
    std::string start_node = "00000000";

    // The callbacks capture `this`, so the trainer must stay at its address while the port is in
    // use. In return, changing `feedback`, `message` or `refuse` after the port was handed over
    // takes effect on the next call.
    OpeningTrainerPort port() {
        OpeningTrainerPort p;
        p.start_run = [this](const app::OpeningTree& t, app::TrainingMode m,
                             bool) -> std::expected<std::string, std::string> {
            calls.push_back(fmt::format("start {} {} {}", int(m), t.id, t.description));
            if (refuse) return std::unexpected(*refuse);
            return start_node;
        };
        p.today = [this](const app::OpeningTree& t, bool) -> std::expected<std::string, std::string> {
            calls.push_back("today " + t.id);
            return start_node;
        };
        p.restart = [this]() -> std::expected<std::string, std::string> {
            calls.push_back("restart");
            return start_node;
        };
        p.answer = [this](std::string_view uci) {
            calls.push_back("answer " + std::string(uci));
            // Takes whatever move it is given, even a0a1, so tests with this trainer check which
            // move was sent and not how it is judged.
            return app::AnswerResult{app::AnswerKind::MoveTaken, std::nullopt};
        };
        p.finish_run = [this](bool keep) { calls.push_back(keep ? "finish keep" : "finish drop"); };
        p.feedback = [this] { return feedback; };
        p.take_message = [this] { return std::exchange(message, std::nullopt); };
        return p;
    }
};

// Google Test builds a new fixture for each test, so the store, session and call log start fresh.
// `services` keeps callbacks that point at this fixture and at `trainer`.
struct Opening : ::testing::Test {
    TestDir dir;
    App app;
    UiShell shell;
    RecordView record;
    OpeningScreen screen;
    OpeningServices services;
    FakeTrainer trainer;
    // Variant index of each store command in the order received, noted before it is applied, so a
    // refused command is listed too.
    std::vector<std::size_t> store_variants;
    // Text of the `PlayMove` and `SetTitle` commands; other commands add an entry to
    // `store_variants` alone.
    std::vector<std::string> store_texts;

    Opening() {
        app.data_dir = dir.path;
        app.opening_store = read_opening_trees(dir.path);  // an empty store of the current version
        shell.home.instant_switch = true;
        shell.services.log = [](std::string_view) {};
        shell.services.shard_specs = [] { return std::optional<std::vector<world::ShardSpec>>(); };
        app.game.session = record::new_session(record::SessionSettings{}, 7);
        // The board is replayed from the session so that both start from the same game; tests that
        // add moves to the session repeat this step.
        app.world = *world::world_from_session_replay(app.game.session);
        services.trainer = trainer.port();
        // The real store, with every command it is given remembered.
        services.apply_store = [this](app::OpeningWorkspace& ws, const app::OpeningTreeCommand& c,
                                      const std::filesystem::path& path) {
            store_variants.push_back(c.index());
            if (auto* p = std::get_if<app::PlayMove>(&c)) store_texts.push_back(p->text);
            if (auto* t = std::get_if<app::SetTitle>(&c)) store_texts.push_back(t->text);
            return app::apply_opening_tree_command(ws, c, path);
        };
    }
    bool run(const app::OpeningTreeCommand& c) {
        return handle_opening_tree_command(app, shell, record, screen, services, c);
    }
    bool store(const app::OpeningTreeCommand& c) { return run(c); }
    bool guard(UiAction a) { return guard_and_leave_screen(app, shell, record, screen, services, a); }
    // A fatal assertion ends just this helper, not the test that called it, so a test would carry
    // on after a failure here.
    void enter_trees() { ASSERT_TRUE(guard(UiAction::plain(UiKind::OpenOpeningTrees))); }
};

// Covers the three states that block training: no tree open, a tree not yet saved, and a saved
// tree changed since. Modes 0 and 1 start a run and mode 2 is the review, which has its own notice
// texts.
TEST_F(Opening, UnsavedTreeCannotBeTrainedOrReviewed) {
    enter_trees();
    EXPECT_FALSE(run(TrainingCommand{0, 0}));
    EXPECT_EQ(app.notice, std::string(kNoTreeOpen));
    ASSERT_TRUE(store(app::NewTree{}));
    ASSERT_TRUE(store(app::PlayMove{"h2e2"}));
    for (std::uint8_t mode : {0, 1}) {
        EXPECT_FALSE(run(TrainingCommand{mode, 0}));
        EXPECT_EQ(app.notice, std::string(kTrainUnsavedTree));
    }
    EXPECT_FALSE(run(TrainingCommand{2, 0}));
    EXPECT_EQ(app.notice, std::string(kReviewUnsavedTree));
    ASSERT_TRUE(store(app::Save{}));
    ASSERT_TRUE(store(app::PlayMove{"h9g7"}));  // saved once, then changed
    EXPECT_FALSE(run(TrainingCommand{1, 0}));
    EXPECT_EQ(app.notice, std::string(kTrainDirtyTree));
    EXPECT_FALSE(run(TrainingCommand{2, 0}));
    EXPECT_EQ(app.notice, std::string(kReviewDirtyTree));
    EXPECT_TRUE(trainer.calls.empty());
    ASSERT_TRUE(store(app::Save{}));
    trainer.message = "Bắt đầu luyện";
    EXPECT_TRUE(run(TrainingCommand{0, 0}));
    ASSERT_EQ(trainer.calls.size(), 1u);
    EXPECT_TRUE(trainer.calls[0].starts_with("start 0 "));
    // The run view shows the run's message; it is not the notice.
    EXPECT_EQ(trainer.message, std::optional<std::string>("Bắt đầu luyện"));
    EXPECT_FALSE(app.opening_store.tree_view);
    EXPECT_TRUE(run(TrainingCommand{2, 1}));
    EXPECT_TRUE(trainer.calls.back().starts_with("today "));
}

// The first number of `TrainingCommand` picks the step: 3 asks to leave, 4 stays, 5 ends the run
// with the second number saying whether to keep it, 6 and 7 restart.
TEST_F(Opening, TrainingStagesAndRefusals) {
    enter_trees();
    ASSERT_TRUE(store(app::NewTree{}));
    ASSERT_TRUE(store(app::Save{})) << app.notice.value_or("");
    // The saved tree passes the command's own checks, so this refusal comes from the trainer and
    // its text becomes the notice unchanged.
    trainer.refuse = "Cây chưa có nước";
    EXPECT_FALSE(run(TrainingCommand{1, 0}));
    EXPECT_EQ(app.notice, "Cây chưa có nước");
    // Leaving a run that goes on asks first; staying closes the question.
    for (std::uint8_t going_on : {0, 1}) {
        trainer.feedback = going_on;
        const std::size_t before = trainer.calls.size();
        EXPECT_TRUE(run(TrainingCommand{3, 0}));
        EXPECT_TRUE(screen.exit_confirm_open);
        EXPECT_EQ(trainer.calls.size(), before);
        EXPECT_TRUE(run(TrainingCommand{4, 0}));
        EXPECT_FALSE(screen.exit_confirm_open);
        EXPECT_EQ(trainer.calls.size(), before);
    }
    // A finished run (passed, failed, every branch) ends unsaved at once.
    for (std::uint8_t over : {2, 3, 4}) {
        trainer.feedback = over;
        EXPECT_TRUE(run(TrainingCommand{3, 0}));
        EXPECT_FALSE(screen.exit_confirm_open);
        EXPECT_EQ(trainer.calls.back(), "finish drop");
    }
    // Ending a run that goes on: the notice says whether it was kept, never the run's stale
    // prompt; a finished run's card said it all, so leaving it adds nothing.
    trainer.feedback = 0;
    EXPECT_TRUE(run(TrainingCommand{3, 0}));
    trainer.message = "Đúng. Hãy đi tiếp theo binh pháp.";
    EXPECT_TRUE(run(TrainingCommand{5, 1}));
    EXPECT_EQ(trainer.calls.back(), "finish keep");
    EXPECT_FALSE(screen.exit_confirm_open);
    EXPECT_EQ(app.notice, std::optional<std::string>(kRunKept));
    trainer.message = "Đúng. Hãy đi tiếp theo binh pháp.";
    EXPECT_TRUE(run(TrainingCommand{5, 0}));
    EXPECT_EQ(trainer.calls.back(), "finish drop");
    EXPECT_EQ(app.notice, std::optional<std::string>(kRunDropped));
    // Cleared so that the check below proves nothing was written; `kRunDropped` would otherwise
    // still be there.
    app.notice.reset();
    trainer.feedback = 2;
    trainer.message = "Bạn đã đi hết mọi nhánh của người học.";
    EXPECT_TRUE(run(TrainingCommand{5, 0}));
    EXPECT_FALSE(app.notice);
    for (std::uint8_t again : {6, 7}) {
        EXPECT_TRUE(run(TrainingCommand{again, 0}));
        EXPECT_EQ(trainer.calls.back(), "restart");
    }
    const std::size_t calls = trainer.calls.size();
    // A saved tree whose id left the catalog cannot be reviewed.
    app.opening_store.catalog.trees.clear();
    // The tree is still open and saved, so the unsaved checks pass; the missing catalog entry is
    // what stops the review, before the trainer is called.
    EXPECT_FALSE(run(TrainingCommand{2, 0}));
    EXPECT_EQ(app.notice, std::optional<std::string>(kTreeGone));
    EXPECT_EQ(trainer.calls.size(), calls);
}

// The same page change is tried twice: refused while the played move is unsaved, allowed after
// `Save`.
TEST_F(Opening, LeavingWithTreeEditsIsRefused) {
    enter_trees();
    ASSERT_TRUE(store(app::NewTree{}));
    ASSERT_TRUE(store(app::PlayMove{"h2e2"}));
    const screens::Screen page = shell.home.screen;
    EXPECT_FALSE(guard(UiAction::plain(UiKind::GoHome)));
    EXPECT_EQ(app.notice, std::string(kTreeUnsavedGuard));
    EXPECT_TRUE(shell.opening_tree_mode);
    EXPECT_EQ(shell.home.screen, page);  // the navigation is dropped
    ASSERT_TRUE(store(app::Save{}));
    EXPECT_TRUE(guard(UiAction::plain(UiKind::GoHome)));
    EXPECT_FALSE(shell.opening_tree_mode);
    EXPECT_FALSE(app.spare_world);
}

// Tries three kinds of navigation with unsaved record edits. Opening the library shows in
// `library_screen_open`, so that flag is checked beside the page.
TEST_F(Opening, RecordEditsStopEveryNavigation) {
    testing::FakeRecordLibrary library;
    open_record_view(app, shell, record, library, "", true);
    record.state->dirty = true;
    const screens::Screen page = shell.home.screen;
    for (UiAction a : {UiAction::plain(UiKind::OpenSettings), UiAction::show_screen(screens::Screen::Help),
                       UiAction::plain(UiKind::OpenLibrary)}) {
        EXPECT_FALSE(guard(a));
        EXPECT_EQ(app.notice, std::string(kRecordUnsavedGuard));
        EXPECT_TRUE(record.state);
        EXPECT_EQ(shell.home.screen, page);
        EXPECT_FALSE(app.library_screen_open);
    }
    // A changed set-up board counts as unsaved too.
    record.state->dirty = false;
    // With `dirty` off, the set-up board's `changed` flag is the one thing left that can stop the
    // guard.
    ASSERT_TRUE(apply_kifu_edit_action(*record.state, library, screens::kifu_of(screens::KifuTag::SetupEnter)));
    ASSERT_TRUE(record.state->setup);
    record.state->setup->changed = true;
    EXPECT_FALSE(guard(UiAction::plain(UiKind::OpenSettings)));
    EXPECT_EQ(app.notice, std::string(kRecordUnsavedGuard));
    record.state->setup.reset();
    record.state->dirty = false;
    EXPECT_TRUE(guard(UiAction::plain(UiKind::OpenSettings)));
    EXPECT_FALSE(record.state);
    EXPECT_FALSE(app.stashed_world);
    EXPECT_TRUE(shell.record_return);
    EXPECT_EQ(shell.home.screen, screens::Screen::Settings);
}

// The tree screen gives the personal world back first; only then is the play screen left,
// so it is the personal game that is paused and saved before the page changes.
TEST_F(Opening, AGuardedPageChangeGivesTheBoardBackThenLeavesThePlayScreen) {
    struct Case {
        UiAction action;
        screens::Screen page;
    };
    for (const Case& c : {Case{UiAction::plain(UiKind::OpenSettings), screens::Screen::Settings},
                          Case{UiAction::show_screen(screens::Screen::Help), screens::Screen::Help}}) {
        SCOPED_TRACE(int(c.page));
        // Removed per round, or the file saved for Settings would satisfy the check made for Help.
        std::filesystem::remove(dir.path / kSessionFileName);
        app.game.session = record::new_session(record::SessionSettings{}, 7);
        for (auto m : {"h2e2", "h9g7"}) ASSERT_TRUE(record::session_play_move(app.game.session, m, std::nullopt));
        app.world = *world::world_from_session_replay(app.game.session);
        enter_trees();
        // Set after entering the trees, so the guard finds both a tree screen to close and a play
        // screen to leave.
        shell.home.screen = screens::Screen::Play;
        shell.home.pending_screen = screens::kNoScreen;
        EXPECT_TRUE(guard(c.action));
        EXPECT_FALSE(shell.opening_tree_mode);
        EXPECT_FALSE(app.spare_world);
        EXPECT_EQ(app.world.moves_played, (std::vector<std::string>{"h2e2", "h9g7"}));
        EXPECT_TRUE(app.world.paused);
        // The save is handed to a writer; waiting for it to go idle keeps the file check from
        // running too early.
        app.writer->wait_idle();
        EXPECT_TRUE(std::filesystem::exists(dir.path / kSessionFileName));
        EXPECT_EQ(shell.home.screen, c.page);
    }
}

// While the library screen is open, `practice_world` holds the board to be put back into
// `app.world`; leaving moves it there and empties the slot.
TEST_F(Opening, GuardGivesTheBoardBackFromTheLibraryScreen) {
    app.library_screen_open = true;
    world::BoardWorld lent = app.world;
    // A hand-set ply count marks the stored board, so finding 9 in `app.world` proves which board
    // came back.
    lent.plies = 9;
    app.practice_world = lent;
    // Opening the library again while it is open leaves it as it is.
    EXPECT_TRUE(guard(UiAction::plain(UiKind::OpenLibrary)));
    EXPECT_TRUE(app.library_screen_open);
    ASSERT_TRUE(app.practice_world);
    EXPECT_TRUE(guard(UiAction::plain(UiKind::GoHome)));
    EXPECT_FALSE(app.library_screen_open);
    EXPECT_FALSE(app.practice_world);
    EXPECT_EQ(app.world.plies, 9u);
    // From the library manager, opening the library leaves the manager and gives the board back.
    app.library_screen_open = true;
    root_of(app).library_manager = true;
    app.practice_world = lent;
    // 4 instead of 9, because `app.world` still has 9 from the first return and could not show a
    // second one.
    app.practice_world->plies = 4;
    EXPECT_TRUE(guard(UiAction::plain(UiKind::OpenLibrary)));
    EXPECT_FALSE(app.practice_world);
    EXPECT_FALSE(root_of(app).library_manager);
    EXPECT_TRUE(app.library_screen_open);  // opened again by the dispatcher
    EXPECT_EQ(app.world.plies, 4u);
}

// The first close shuts the tree but keeps the screen and the spare board; the second leaves the
// screen. The personal game's h2e2 must then be back on the board.
TEST_F(Opening, CloseTreesTwice) {
    app.game.session = record::new_session(record::SessionSettings{}, 7);
    ASSERT_TRUE(record::session_play_move(app.game.session, "h2e2", std::nullopt));
    app.world = *world::world_from_session_replay(app.game.session);
    enter_trees();
    ASSERT_TRUE(app.spare_world);
    ASSERT_TRUE(store(app::NewTree{}));
    EXPECT_TRUE(run(CloseTrees{}));
    EXPECT_FALSE(app.opening_store.open);
    EXPECT_TRUE(shell.opening_tree_mode);
    EXPECT_TRUE(app.spare_world);
    root_of(app).opening_trainer = true;
    EXPECT_TRUE(run(CloseTrees{}));
    EXPECT_FALSE(shell.opening_tree_mode);
    EXPECT_FALSE(root_of(app).opening_trainer);  // the screen is left too
    EXPECT_FALSE(app.spare_world);
    EXPECT_EQ(app.world.moves_played, std::vector<std::string>{"h2e2"});
    // Either close ends a run with keep, even though no run was started here.
    EXPECT_EQ(trainer.calls, (std::vector<std::string>{"finish keep", "finish keep"}));
}

// The chosen files are read completely before `import_records` is called, so one bad file means no
// import at all.
TEST_F(Opening, DeviceImportIsAllOrNothing) {
    std::vector<std::vector<std::pair<std::string, std::string>>> imported;
    services.import_records = [&](const std::vector<std::pair<std::string, std::string>>& files) {
        imported.push_back(files);
        return std::string("Đã nhập 2 ván");
    };
    // Captured by reference: assigning a new list changes what the next dialog returns, and the
    // empty one stands for a cancelled dialog.
    std::vector<std::filesystem::path> chosen;
    std::string title;
    std::vector<std::string_view> filters;
    services.choose_files = [&](std::string_view t, std::span<const std::string_view> ext, bool multiple) {
        title = t;
        filters.assign(ext.begin(), ext.end());
        EXPECT_TRUE(multiple);
        return chosen;
    };
    services.read_file = [](const std::filesystem::path& p) -> std::expected<std::string, std::string> {
        if (p.filename() == "hong.pgn") return std::unexpected(std::string("không đọc được hong.pgn"));
        return "bytes of " + p.filename().string();
    };
    EXPECT_TRUE(run(ImportDeviceRecords{}));  // cancelled
    EXPECT_TRUE(imported.empty());
    EXPECT_EQ(title, kDeviceImportTitle);
    ASSERT_EQ(filters.size(), 17u);
    EXPECT_EQ(filters.front(), "tsb");
    EXPECT_EQ(filters.back(), "ubb");
    // `/d/` has an empty `filename()`, so there is no name to import it under, and the good file
    // beside it is refused too.
    chosen = {"/d/a.xqf", "/d/"};
    EXPECT_FALSE(run(ImportDeviceRecords{}));
    EXPECT_EQ(app.notice, std::string(kMissingFileName));
    chosen = {"/d/a.xqf", "/d/hong.pgn"};
    EXPECT_FALSE(run(ImportDeviceRecords{}));
    EXPECT_EQ(app.notice, "không đọc được hong.pgn");
    EXPECT_TRUE(imported.empty());
    chosen = {"/d/a.xqf", "/d/b.pgn"};
    int resets = 0;
    services.reset_learn_context = [&] { ++resets; };
    EXPECT_TRUE(run(ImportDeviceRecords{}));
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0][1], (std::pair<std::string, std::string>{"b.pgn", "bytes of b.pgn"}));
    EXPECT_EQ(app.notice, "Đã nhập 2 ván");
    EXPECT_EQ(resets, 1);
}

// A failed book listing costs one line and not the whole list, and the command still succeeds.
TEST_F(Opening, BookListShowsOneErrorLineAndTheLibrariesStillFollow) {
    services.list_book_sources = []() -> std::expected<std::vector<BookSourceLine>, std::string> {
        return std::unexpected(std::string("kho hỏng"));
    };
    services.catalog_libraries = [] {
        // Counts arrive as text: `+1200` is read as 1200, while `x12` and a missing count both
        // become 0.
        return std::vector<CatalogLibraryLine>{
            {"Kho cá nhân", "+1200"}, {"Kho giải", "x12"}, {"Kho mới", std::nullopt}};
    };
    EXPECT_TRUE(run(ListBookSources{}));
    EXPECT_EQ(screen.source_lines,
              (std::vector<std::string>{"Không đọc được danh sách book: kho hỏng", "Kho cá nhân · 1200 thế",
                                        "Kho giải · 0 thế", "Kho mới · 0 thế"}));
    services.list_book_sources = []() -> std::expected<std::vector<BookSourceLine>, std::string> {
        return std::vector<BookSourceLine>{{true, "main.obk", 5}, {false, "old.dat", 0}};
    };
    // Without a library source the list has just the two book lines, which also shows that the
    // earlier lines were replaced and not added to.
    services.catalog_libraries = nullptr;
    EXPECT_TRUE(run(ListBookSources{}));
    EXPECT_EQ(screen.source_lines,
              (std::vector<std::string>{"Bật · main.obk · OBK", "Tắt · old.dat · DAT (ElephantEye)"}));
}

// Both book commands leave the tree screen for the library screen; the import's message, or
// its error, becomes the notice.
TEST_F(Opening, BookCommandsOpenTheLibraryFromTheTreeScreen) {
    int opened = 0, resets = 0;
    services.open_library_screen = [&] { ++opened; };
    services.reset_learn_context = [&] { ++resets; };
    // Three outcomes fit this type: a message, success without a message, and an error. The lambda
    // reads it by reference, so it can be changed for the failing run below.
    std::expected<std::optional<std::string>, std::string> outcome = std::optional<std::string>("Đã nhập book");
    services.import_book = [&] { return outcome; };
    for (bool import : {false, true}) {
        SCOPED_TRACE(import ? "import" : "open");
        enter_trees();
        ASSERT_TRUE(app.spare_world);
        // A planted cache entry tells the commands apart: opening the library keeps it, an import
        // empties the cache.
        app.opening_store.book_cache["fen"] = {};
        EXPECT_TRUE(import ? run(ImportBookFromTrees{}) : run(OpenBooksLibrary{}));
        EXPECT_FALSE(shell.opening_tree_mode);
        EXPECT_FALSE(app.spare_world);
        EXPECT_TRUE(app.library_screen_open);
        EXPECT_EQ(app.opening_store.book_cache.empty(), import);
    }
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(app.notice, std::optional<std::string>("Đã nhập book"));
    outcome = std::unexpected(std::string("không đọc được book"));
    EXPECT_FALSE(run(ImportBookFromTrees{}));
    EXPECT_EQ(app.notice, std::optional<std::string>("không đọc được book"));
    EXPECT_EQ(resets, 1);
}

// The hint is asked for the tree's current node, reached from its start by the path's moves;
// the previous hint goes first, also when no tree is open.
TEST_F(Opening, TreeHintAsksForTheTreesCurrentPosition) {
    app.engine.emplace(engine::new_engine_client(
        std::make_shared<engine::CommandChannel>(), std::make_shared<engine::ReplyChannel>(),
        std::make_shared<std::atomic<std::uint64_t>>(0), std::make_shared<engine::WakerCell>()));
    app.opening_store.engine_suggestion = "h2e2";
    app.opening_store.engine_suggestions = {{"h2e2", "C2.5", 30, std::nullopt, false}};
    EXPECT_TRUE(run(TreeHint{}));
    EXPECT_FALSE(app.opening_store.engine_suggestion);
    EXPECT_TRUE(app.opening_store.engine_suggestions.empty());
    EXPECT_FALSE(app.engine->pending_fen);
    enter_trees();
    ASSERT_TRUE(store(app::NewTree{}));
    ASSERT_TRUE(store(app::PlayMove{"h2e2"}));
    EXPECT_TRUE(run(TreeHint{}));
    ASSERT_TRUE(app.engine->pending_fen);
    // Moving the cannon from h2 to e2 turns the row `1C5C1` of the start position into `1C2C4`,
    // and the trailing `b` gives the turn to Black. The start position itself would fail this
    // check.
    EXPECT_TRUE(app.engine->pending_fen->starts_with("rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b"))
        << *app.engine->pending_fen;
}

// `zz99` names no square of the board; the store's failure must come back as false together with a
// notice.
TEST_F(Opening, StoreErrorsAndTheBoardFollowingTheTree) {
    enter_trees();
    ASSERT_TRUE(store(app::NewTree{}));
    ASSERT_TRUE(store(app::PlayMove{"h2e2"}));
    EXPECT_FALSE(store(app::PlayMove{"zz99"}));
    ASSERT_TRUE(app.notice);
}

// One call builds, saves and opens the tree, shows the tree screen, starts a run and answers;
// nothing is prepared here beforehand.
TEST_F(Opening, TrainingCaptureOnAnEmptyCatalog) {
    prepare_training_capture(app, shell, record, screen, services, "train-pass");
    // NewTree, SetDescription, three PlayMoves, SaveTrees, OpenTree, then the run's start node.
    EXPECT_EQ(store_variants, (std::vector<std::size_t>{0, 5, 3, 3, 3, 10, 1, 2}));
    // The first text comes from `SetTitle`, index 5 above, and the other three from the `PlayMove`
    // commands at index 3.
    EXPECT_EQ(store_texts, (std::vector<std::string>{std::string(kCaptureTreeDescription), "b2e2", "h7e7", "b0c2"}));
    ASSERT_EQ(app.opening_store.catalog.trees.size(), 1u);
    EXPECT_TRUE(shell.opening_tree_mode);
    EXPECT_EQ(app.opening_store.open_tree_id, app.opening_store.catalog.trees[0].id);
    ASSERT_GE(trainer.calls.size(), 2u);
    EXPECT_TRUE(trainer.calls[0].starts_with("start 1 "));
    EXPECT_EQ(trainer.calls.back(), "answer b2e2");
    // A second capture reuses the tree; "train-wrong" answers a0a1.
    store_variants.clear();
    prepare_training_capture(app, shell, record, screen, services, "train-wrong");
    EXPECT_EQ(trainer.calls.back(), "answer a0a1");
    // The first store command is now `OpenTree` (1) and not `NewTree` (0), so the saved tree is
    // found again.
    EXPECT_EQ(store_variants.front(), 1u);
}

// Building the demonstration tree before the tree screen is shown leaves the personal game's
// board alone: leaving the screen gives that board back, not the tree's.
TEST_F(Opening, TheCaptureTreeIsBuiltOffThePersonalBoard) {
    // The personal game starts with h2e2 and the tree with b2e2, so the two boards cannot be
    // confused.
    ASSERT_TRUE(record::session_play_move(app.game.session, "h2e2", std::nullopt));
    app.world = *world::world_from_session_replay(app.game.session);
    prepare_training_capture(app, shell, record, screen, services, "train-edit");
    ASSERT_TRUE(app.spare_world);
    EXPECT_EQ(app.spare_world->moves_played, std::vector<std::string>{"h2e2"});
    ASSERT_TRUE(guard(UiAction::plain(UiKind::GoHome)));
    EXPECT_EQ(app.world.moves_played, std::vector<std::string>{"h2e2"});
    EXPECT_FALSE(app.world.motion);
}

// The capture set-up against the study trainer itself: the test run starts on the saved tree.
TEST_F(Opening, TrainingCaptureWithTheRealTrainer) {
    app::OpeningTrainer real = app::load_opening_trainer(dir.path);
    // A fixed clock keeps the run independent of the day the test is executed.
    real.now = [] { return std::int64_t{1'700'000'000}; };
    services.trainer = opening_trainer_port(real);
    prepare_training_capture(app, shell, record, screen, services, "train-pass");
    EXPECT_TRUE(real.run.has_value());
    EXPECT_TRUE(app.opening_store.open);
    EXPECT_NE(real.status, app::TrainingStatus::Wrong);  // b2e2 is the tree's first move
}

// The learner's move on the tree's board: a taken move is played on the board before the
// reply that leads to the next position; a wrong one leaves the position and says why.
TEST_F(Opening, ATakenTrainingMoveIsPlayedBeforeTheNextPosition) {
    app::OpeningTrainer real = app::load_opening_trainer(dir.path);
    real.now = [] { return std::int64_t{1'700'000'000}; };
    services.trainer = opening_trainer_port(real);
    prepare_training_capture(app, shell, record, screen, services, "train-practice");
    ASSERT_TRUE(real.run.has_value());
    ASSERT_TRUE(app.world.moves_played.empty());
    const core::Piece* cannon = nullptr;  // b2: file 1, rank 7
    for (const core::Piece& p : app.world.pieces)
        if (p.file == 1 && p.rank == 7) cannon = &p;
    ASSERT_NE(cannon, nullptr);
    // Files count from 0 at a and ranks from 0 at the top, so e2 is file 4, rank 9 - 2 = 7.
    const PendingTrainingAnswer learner{4, 7, cannon->id};

    // The verdict is the run's message, which the run view shows.
    answer_training_move(app, shell, record, screen, services, "a0a1", learner);
    EXPECT_EQ(real.status_text, "Nước này chưa có trong binh pháp — thử nước khác.");
    EXPECT_TRUE(app.world.moves_played.empty());
    EXPECT_TRUE(screen.steps.pending_steps.empty());

    answer_training_move(app, shell, record, screen, services, "b2e2", learner);
    EXPECT_EQ(real.status_text, "Đúng. Hãy đi tiếp theo binh pháp.");
    EXPECT_FALSE(screen.pending_training_answer);  // cleared right after the judgement
    // The learner's cannon is moving to e2 now; the reply h7e7 waits its turn.
    ASSERT_TRUE(app.world.motion);
    EXPECT_EQ(app.world.motion->mv, (core::Move{4, 7, learner.piece}));
    // The reply must wait, as `app.world.motion` holds one move and the learner's is in it.
    ASSERT_EQ(screen.steps.pending_steps.size(), 1u);
    // h7e7 ends on file 4 and rank 9 - 7 = 2.
    EXPECT_EQ(screen.steps.pending_steps[0].mv.to_file, 4);
    EXPECT_EQ(screen.steps.pending_steps[0].mv.to_rank, 2);
}

}  // namespace
}  // namespace velqa::shell
