/*
 * Swaps the personal game's world for one that follows a record, and swaps it back on leaving. The
 * openings do their fallible work on a local session first; only then do they cancel the engine,
 * lend the board and install the state, so an early failure leaves the open screen and the board
 * alone. `view.state` tells whether the screen is open and `app.stashed_world` whether the board
 * is lent. Actions pass through apply_record_view_action, which calls back into this code through
 * the KifuServices lambdas.
 */
#include "velqa-shell-desktop/record/record_board.hpp"

#include <fmt/format.h>
#include <cstdio>

#include "velqa-engine/client.hpp"
#include "velqa-shell-desktop/startup/settings_file.hpp"
#include "velqa-world/session_board.hpp"

namespace velqa::shell {
namespace {

void board_log_line(UiShell& shell, const std::string& line) {
    if (shell.services.log)
        shell.services.log(line + "\n");
    else {
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
}

// Pending requests concern the world that is about to be set aside, so the openings call this
// before lend_board.
void cancel_board_engine(App& app) {
    if (app.engine) engine::engine_cancel_pending(*app.engine);
}

// The board is lent once: a second record keeps the personal world that is already stashed.
void lend_board(App& app, UiShell& shell) {
    if (app.stashed_world) return;
    // Must be asked before the world is stashed: current_return_node gives nothing once
    // stashed_world is set.
    shell.record_return_node = current_return_node(app, shell);
    world::BoardWorld fresh = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    // The new world takes over the shard specs, time scale and both clocks, so time runs on across
    // the swap. They are read from app.world, which still has to be the personal one at this
    // point.
    fresh = world::board_world_inherit_shard_specs(std::move(fresh), app.world);
    fresh.time_scale = app.world.time_scale;
    fresh.world_clock = app.world.world_clock;
    fresh.physics_clock = app.world.physics_clock;
    app.stashed_world = std::exchange(app.world, std::move(fresh));
}

std::unique_ptr<RecordScreenState> state_around(record::Session game, std::string key, bool editing) {
    auto st = std::make_unique<RecordScreenState>();
    st->session = std::move(game);
    st->library_key = std::move(key);
    st->compose = editing;
    return st;
}

// Queued steps of an earlier record are dropped, since they lead to another position. The exchange
// remembers whether the library was open and closes it in one go. The board is synced last because
// that reads view.state; if it fails, the screen stays open with the error in app.notice.
void install(App& app, UiShell& shell, RecordView& view, std::unique_ptr<RecordScreenState> st) {
    view.state = std::move(st);
    view.steps = {};
    view.from_library = std::exchange(app.library_screen_open, false);
    (void)sync_board_world_to_game(app, shell, view);
}

}  // namespace

void open_record_view(App& app, UiShell& shell, RecordView& view, RecordLibrary& library, std::string_view key,
                      bool editing) {
    record::Session game;
    if (!key.empty()) {
        auto opened = library.open_library_game(key, false, record::NodeId{});
        if (!opened) {
            app.notice = opened.error();
            return;
        }
        game = std::move(*opened);
        // The start-up defaults, never the user's settings: a record is not the user's game.
        game.settings = file_default_settings();
        game.library_key = std::string(key);
    } else {
        game = record::new_session(file_default_settings());
    }
    // Counted before the session is moved into the state. The log takes off the root, so a record
    // with no moves is logged with 0.
    const std::size_t nodes = record::count_subtree_nodes(game.record.root);
    auto st = state_around(std::move(game), std::string(key), editing);
    cancel_board_engine(app);
    lend_board(app, shell);
    board_log_line(shell, fmt::format("[kifu] mở {} ({}) · {} nút", key, editing ? "soạn" : "xem", nodes - 1));
    // A request left from a set-up would otherwise still be waiting for finish_setup_to_play.
    view.setup_request.reset();
    install(app, shell, view, std::move(st));
}

// Unlike a library record, the game keeps the settings it came with and has an empty library key.
void open_record_view_on_game(App& app, UiShell& shell, RecordView& view, record::Session game) {
    auto st = state_around(std::move(game), std::string(), false);
    cancel_board_engine(app);
    lend_board(app, shell);
    view.setup_request.reset();
    install(app, shell, view, std::move(st));
}

void open_setup_to_play(App& app, UiShell& shell, RecordView& view, RecordLibrary& library,
                        const record::SessionSettings& settings) {
    record::Session game = record::new_session(file_default_settings());
    if (settings.start_fen) {
        // Works on the local session, so a start FEN that is refused returns with the notice set
        // and the screen untouched.
        if (auto ok = record::session_reset_to_fen(game, *settings.start_fen); !ok) {
            app.notice = ok.error();
            return;
        }
    }
    // Set-up needs compose mode: the screen is a set-up board, not a record being viewed.
    auto st = state_around(std::move(game), std::string(), true);
    if (auto entered = apply_kifu_edit_action(*st, library, screens::kifu_of(screens::KifuTag::SetupEnter)); !entered) {
        app.notice = entered.error();
        return;
    }
    // Set after SetupEnter, which clears the notice. The play_setup flag is what later tells
    // apply_record_view_action that the end of this set-up closes the screen.
    st->notice = std::string(kSetupToPlayStatus);
    st->ui.play_setup = true;
    cancel_board_engine(app);
    lend_board(app, shell);
    view.setup_request = settings;
    install(app, shell, view, std::move(st));
}

// The queue compares the board with the wanted world and decides between animated steps and a
// replacement. Call it after any change of the current node or tree, or the board keeps showing
// the old position.
std::optional<world::BoardStepResult> sync_board_world_to_game(App& app, UiShell& shell, RecordView& view) {
    if (!view.state) return std::nullopt;
    auto target = world::world_at_record_node(view.state->session);
    if (!target) {
        app.notice = target.error();
        return std::nullopt;
    }
    target->paused = false;
    world::BoardStepResult result = world::plan_board_steps(view.steps, app.world, std::move(*target));
    // Only a replaced world has its shard specs set again; a board that is stepped forward goes on
    // with the ones it has.
    if (std::holds_alternative<world::BoardReplaced>(result) && shell.services.shard_specs) {
        if (auto specs = shell.services.shard_specs()) world::board_world_set_shard_specs(app.world, std::move(*specs));
    }
    return result;
}

std::optional<std::string> current_return_node(const App& app, const UiShell& shell) {
    // The remembered node counts only while it is still the game's current one and no practice,
    // stashed or spare world exists.
    const auto& remembered = shell.activity_return.node;
    if (!remembered || !(*remembered == app.game.session.current)) return std::nullopt;
    if (app.practice_world || app.stashed_world || app.spare_world) return std::nullopt;
    return std::string(app.game.session.current.str());
}

void leave_record_view(App& app, RecordView& view) {
    view.state.reset();
    // These steps were planned for the record and must not play on the personal world that comes
    // back.
    view.steps = {};
    if (app.stashed_world) {
        app.world = std::move(*app.stashed_world);
        // Moving out of an optional leaves it engaged, so it is reset by hand; otherwise
        // lend_board would take the board as still lent. With nothing stashed, a second call
        // leaves the world alone.
        app.stashed_world.reset();
    }
}

void close_record_view(App& app, UiShell& shell, RecordView& view) {
    // Read and cleared at once, so the flag does not carry over to the next record.
    const bool back_to_library = std::exchange(view.from_library, false);
    leave_record_view(app, view);
    if (back_to_library)
        app.library_screen_open = true;
    else if (shell.home.screen != screens::Screen::Menu || shell.home.switching())
        screens::switch_screen(shell.home, screens::Screen::Menu);  // its back button read "Trang chủ"
}

void finish_setup_to_play(App& app, UiShell& shell, RecordView& view, bool completed) {
    if (!view.setup_request) return;
    record::SessionSettings settings = *view.setup_request;
    // The set-up position has to be taken before leave_record_view frees the state. A cancelled
    // set-up returns the settings with the start FEN they came with.
    if (completed && view.state) settings.start_fen = view.state->session.record.start_fen;
    view.setup_request.reset();
    leave_record_view(app, view);
    screens::switch_screen(shell.home, screens::Screen::Setup);  // the switch empties the page's settings
    shell.home.setup_settings = std::move(settings);
}

bool apply_record_view_action(App& app, UiShell& shell, RecordView& view, RecordLibrary& library,
                              KifuServices& services, const screens::KifuAction& a) {
    if (!view.state) return true;
    const bool ok = handle_kifu_action(*view.state, library, services, a);
    // The action may have closed the screen, so the state is tested again. SetupDone on a faulty
    // position succeeds but keeps `setup`, so it does not count as ended.
    const bool setup_ended = view.state && !view.state->setup && view.state->ui.play_setup &&
                             (a.kind == screens::KifuKind::SetupDone || a.kind == screens::KifuKind::SetupCancel);
    if (ok && setup_ended) finish_setup_to_play(app, shell, view, a.kind == screens::KifuKind::SetupDone);
    return ok;
}

std::size_t apply_record_view_actions(App& app, UiShell& shell, RecordView& view, RecordLibrary& library,
                                      KifuServices& services, const std::vector<screens::KifuAction>& actions) {
    std::size_t ran = 0;
    for (const screens::KifuAction& a : actions) {
        if (!view.state) break;  // a Back before it closed the screen
        ++ran;
        const bool ok = apply_record_view_action(app, shell, view, library, services, a);
        // With Title, Save and Back queued, a failing Save ends the run at 2 and the Back is
        // dropped, so the edits stay on screen. Other failed actions do not stop the rest.
        if (!ok && a.kind == screens::KifuKind::Save) break;
    }
    return ran;
}

record::Session clone_game_session(const record::Session& session) { return session; }

KifuServices record_view_services(App& app, UiShell& shell, RecordView& view) {
    KifuServices s;
    s.read_clipboard = system_clipboard_text;
    s.write_clipboard = set_system_clipboard_text;
    // Syncs the state held by `view` and ignores its argument. The lambdas hold references, so
    // app, shell and view must outlive the services.
    s.rebuild_board = [&](RecordScreenState&) { (void)sync_board_world_to_game(app, shell, view); };
    // Destroys the record state, so a handler must not touch the state it was given after calling
    // this.
    s.leave = [&] { close_record_view(app, shell, view); };
    s.clear_book_cache = [&] { app::clear_book_moves_cache(app.opening_store); };
    s.log = [&](const std::string& line) { board_log_line(shell, line); };
    return s;
}

}  // namespace velqa::shell
