/*
 * Settles a game's result and stores the game through save_game_to_library. The automatic path
 * first writes the result into the record, then saves with a clock as its only callback. The save
 * button leaves the result alone but also refreshes the library list and writes the session. Both
 * fall back to a NoRecordLibrary when the app has no library, so the save code always has an
 * object to call.
 */
#include "velqa-shell-desktop/play/finished_game.hpp"

#include <chrono>

#include "velqa-app/library/library_maintenance.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/play/game_save.hpp"
#include "velqa-shell-desktop/library/library_calls.hpp"

namespace velqa::shell {

record::GameResult finished_game_result(world::BoardResult board, const record::Session& game) {
    const record::GameResult kept = game.record.meta.result;
    // The side whose flag fell lost, whatever the board shows.
    if (game.timeout_red) return *game.timeout_red ? record::GameResult::Black : record::GameResult::Red;
    switch (board) {
        case world::BoardResult::RedWins: return record::GameResult::Red;
        case world::BoardResult::BlackWins: return record::GameResult::Black;
        case world::BoardResult::RepetitionDraw:
        case world::BoardResult::QuietDraw: return record::GameResult::Draw;
        // The recorded result stands, so one set by other means than the board survives.
        case world::BoardResult::Ongoing: break;
    }
    return kept;
}

namespace {

GameSaveCalls clock_calls() {
    GameSaveCalls calls;
    calls.now_s = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    return calls;
}

}  // namespace

std::string save_finished_game(record::Session& game, world::BoardResult board, RecordLibrary& library) {
    // Written to the live game before the save, so the result stays even if the save fails.
    game.record.meta.result = finished_game_result(board, game);
    // A copy is enough: on success save_game_to_library also puts the key into the session.
    std::optional<std::string> key = game.library_key;
    if (auto saved = save_game_to_library(game, key, library, clock_calls()); !saved) return saved.error();
    return std::string(kFinishedGameSaved);
}

std::expected<void, std::string> save_current_game(App& app) {
    NoRecordLibrary none;
    RecordLibrary& library = app.record_library ? *app.record_library : static_cast<RecordLibrary&>(none);
    std::optional<std::string> key = app.game.session.library_key;
    GameSaveCalls calls = clock_calls();
    // The library screen reads the saved game in its list; session.json keeps the key.
    calls.drop_game_list = [&app] { app::refresh_library_game_list(app.library); };
    // Runs after the session has received its library key, and reads it through app at that
    // moment, so the written session carries the new key. With no writer the step counts as done.
    calls.write_session = [&app]() -> std::expected<void, std::string> {
        if (!app.writer) return {};
        return save_game_session(app.game.session, app.game.save, app.world.paused ? 1 : 0, app.data_dir, *app.writer);
    };
    return save_game_to_library(app.game.session, key, library, calls);
}

std::function<void(const record::Session&)> finished_game_saver(App& app) {
    // The argument is const, while saving must change the game, so the app's own session is used.
    // The reference to app is kept in the hook, so app must outlive it.
    return [&app](const record::Session&) {
        NoRecordLibrary none;
        RecordLibrary& library = app.record_library ? *app.record_library : static_cast<RecordLibrary&>(none);
        app.notice = save_finished_game(app.game.session, app.world.result, library);
    };
}

}  // namespace velqa::shell
