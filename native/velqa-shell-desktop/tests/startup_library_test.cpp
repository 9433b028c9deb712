#include <gtest/gtest.h>

#include <algorithm>

#include "test_dir.hpp"
#include "velqa-app/books/book_lookup.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/play/finished_game.hpp"
#include "velqa-shell-desktop/play/game_save.hpp"
#include "velqa-shell-desktop/library/library_calls.hpp"
#include "velqa-shell-desktop/startup/settings_file.hpp"
#include "velqa-tsb/library_info.hpp"

namespace velqa::shell {
namespace {

struct EngineSink {
    std::shared_ptr<engine::CommandChannel> commands = std::make_shared<engine::CommandChannel>();
    std::shared_ptr<engine::ReplyChannel> replies = std::make_shared<engine::ReplyChannel>();
    std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<engine::WakerCell> waker = std::make_shared<engine::WakerCell>();
};

std::unique_ptr<App> start_app(const std::filesystem::path& data_dir, EngineSink& sink) {
    StartupServices sv;
    sv.data_env = {data_dir.string(), {}, {}, {}};
    sv.capture_env = {};
    sv.tarsu_api = std::nullopt;
    sv.arguments = {"tarsu"};
    sv.system = engine::SystemInfo{4, std::nullopt, std::nullopt, 8ull << 30};
    sv.start_engine = [&sink]() -> std::expected<EngineStart, std::string> {
        EngineStart s;
        s.client.emplace(engine::new_engine_client(sink.commands, sink.replies, sink.generation, sink.waker));
        return s;
    };
    sv.assets_dir = data_dir / "assets";
    return app_new(std::move(sv));
}

record::Session played(std::initializer_list<const char*> moves) {
    auto s = record::new_session(file_default_settings(), 7);
    for (const char* m : moves) EXPECT_TRUE(record::session_play_move(s, m, std::nullopt).has_value()) << m;
    return s;
}

const app::GameListRow* row_of(const app::LibraryState& lib, const std::string& key) {
    auto it = std::ranges::find(lib.game_list, key, &app::GameListRow::key);
    return it == lib.game_list.end() ? nullptr : &*it;
}

TEST(StartupLibrary, FinishedGameSavedOnceAndFoundAfterRestart) {
    TestDir root;
    const auto dir = root.path / "data";
    std::string key;
    {
        EngineSink sink;
        auto app = start_app(dir, sink);
        ASSERT_TRUE(app->library.active_path) << app->library.open_error.value_or("");
        EXPECT_EQ(app->notice, std::nullopt);  // a fresh personal library says nothing
        EXPECT_TRUE(app->library.game_list.empty());
        app->record_library = std::make_unique<WorkspaceRecordLibrary>(app->library);
        app->game.session = played({"h2e2", "h9g7"});
        EXPECT_EQ(save_finished_game(app->game.session, world::BoardResult::BlackWins, *app->record_library),
                  kFinishedGameSaved);
        ASSERT_TRUE(app->game.session.library_key);
        key = *app->game.session.library_key;
        // A second save of the same game keeps its key and its one tag.
        EXPECT_EQ(save_finished_game(app->game.session, world::BoardResult::BlackWins, *app->record_library),
                  kFinishedGameSaved);
        EXPECT_EQ(app->game.session.library_key, key);
        EXPECT_EQ(app->library.game_list.size(), 1u);
        EXPECT_EQ(flush_library_at_exit(app->library), std::nullopt);
    }
    EngineSink sink;
    auto again = start_app(dir, sink);
    ASSERT_TRUE(again->library.active_path);
    ASSERT_EQ(again->library.game_list.size(), 1u);
    const app::GameListRow* row = row_of(again->library, key);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::ranges::count(row->summary.tags, std::string(kMyGamesTag)), 1);
    EXPECT_EQ(row->summary.result, std::uint8_t(record::GameResult::Black));
    WorkspaceRecordLibrary lib(again->library);
    auto opened = lib.open_library_game(key, false, record::NodeId{});
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->record.root.children.size(), 1u);
    EXPECT_EQ(opened->record.meta.result, record::GameResult::Black);
}

TEST(StartupLibrary, TemporaryStoreRefusesTheSaveWithItsReason) {
    TestDir root;
    const auto dir = root.path / "data";
    std::filesystem::create_directories(dir / "libraries" / "Kho cá nhân.v2.tsb");  // a folder in its place
    EngineSink sink;
    auto app = start_app(dir, sink);
    ASSERT_FALSE(app->library.active_path);
    ASSERT_TRUE(app->library.open_error);
    EXPECT_EQ(app->notice, app->library.open_error);
    WorkspaceRecordLibrary lib(app->library);
    app->game.session = played({"h2e2"});
    EXPECT_EQ(save_finished_game(app->game.session, world::BoardResult::RedWins, lib),
              std::string(kLibrarySaveErrorPrefix) + *app->library.open_error);
    EXPECT_FALSE(app->game.session.library_key);
    // Nothing is committed from the temporary store at exit.
    EXPECT_EQ(flush_library_at_exit(app->library), std::nullopt);
}

TEST(StartupLibrary, FinishedResultFollowsTheBoard) {
    struct Case {
        world::BoardResult board;
        std::optional<bool> timeout_red;
        record::GameResult before, want;
    };
    using B = world::BoardResult;
    using G = record::GameResult;
    const Case cases[] = {
        {B::RedWins, {}, G::Unknown, G::Red},
        {B::BlackWins, {}, G::Unknown, G::Black},
        {B::RepetitionDraw, {}, G::Unknown, G::Draw},
        {B::QuietDraw, {}, G::Red, G::Draw},
        {B::Ongoing, {}, G::Unknown, G::Unknown},
        // Lost on time: the other side won, though the record said nothing yet.
        {B::BlackWins, true, G::Unknown, G::Black},
        {B::RedWins, false, G::Unknown, G::Red},
        {B::Ongoing, false, G::Unknown, G::Red},
    };
    for (const auto& c : cases) {
        auto s = played({});
        s.timeout_red = c.timeout_red;
        s.record.meta.result = c.before;
        EXPECT_EQ(finished_game_result(c.board, s), c.want) << int(c.board);
    }
}

TEST(StartupLibrary, BookMovesComeFromTheProgramsLibrary) {
    TestDir root;
    EngineSink sink;
    auto app = start_app(root.path / "data", sink);
    ASSERT_TRUE(app->opening_store.book_source);
    ASSERT_TRUE(app->library_cell);
    // No books and no games: the start position has no book moves, and asking is safe.
    EXPECT_TRUE(app->opening_store.book_source("rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1")
                    .empty());
    const app::BookLookupScope scope = app->library_cell->scope();
    EXPECT_EQ(scope.active, &app->library.active);
    EXPECT_EQ(scope.libraries_dir, root.path / "data" / "libraries");
}

}  // namespace
}  // namespace velqa::shell
