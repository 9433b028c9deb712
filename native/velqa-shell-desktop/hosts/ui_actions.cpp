/*
 * Carries out the actions the interface reports and moves games in and out of the application. An
 * action first leaves whatever it must leave (play screen, lesson, launch intro) and is then
 * dispatched by kind; kinds not handled here go to the appearance handler. Starting, resuming and
 * practising build a world by replaying a session before it becomes the board, so a session that
 * does not replay does not replace it. Most outside work goes through optional services on the
 * shell, tested before use, and failures reach the user through the app's notice.
 */
#include "velqa-shell-desktop/hosts/ui_actions.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "velqa-base/atomic_file.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-scene/scene3d.hpp"
#include "velqa-shell-desktop/hosts/appearance_actions.hpp"
#include "velqa-shell-desktop/startup/entry.hpp"
#include "velqa-shell-desktop/platform/links.hpp"
#include "velqa-shell-desktop/startup/startup.hpp"
#include "velqa-shell-desktop/play/take_back.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-world/session_board.hpp"
#include "velqa-world/setup_board.hpp"
#include "velqa-world/shards.hpp"
#include "velqa-world/world_commands.hpp"

namespace velqa::shell {

using Page = screens::Screen;
using screens::UiAction;
using screens::UiKind;

// A load error is reduced to an empty result, its text dropped; callers then keep the shards a
// world already has.
std::optional<std::vector<world::ShardSpec>> assets_shard_specs() {
    auto specs = world::load_shard_specs(find_assets_dir());
    if (!specs) return std::nullopt;
    return std::move(*specs);
}

namespace {

void ui_log_line(UiShell& shell, std::string_view line) {
    if (shell.services.log)
        shell.services.log(line);
    else
        std::fputs(std::string(line).c_str(), stdout);
}

void cancel_engine(App& app) {
    if (app.engine) engine::engine_cancel_pending(*app.engine);
}

std::expected<world::BoardWorld, std::string> replay(UiShell& shell, const record::Session& session) {
    // A replay service, when set, takes the place of the default for each world built through this
    // helper.
    if (shell.services.replay) return shell.services.replay(session);
    return world::world_from_session_replay(session);
}

void give_shard_specs(UiShell& shell, world::BoardWorld& world) {
    if (!shell.services.shard_specs) return;
    // With no service, or when it returns nothing, the world keeps the specs it came with.
    if (auto specs = shell.services.shard_specs()) world::board_world_set_shard_specs(world, std::move(*specs));
}

std::expected<void, std::string> write_session(App& app, UiShell& shell, std::uint8_t flag) {
    if (shell.services.write_session) return shell.services.write_session(app, flag);
    return save_game_session(app.game.session, app.game.save, flag, app.data_dir, *app.writer);
}

// Adds one to a counter kept in the record's extra data, so it is saved along with the game. A
// stored 4 becomes 5, the largest 64-bit value stays put instead of wrapping to 0, and a value
// that does not read as an unsigned number is replaced by 1.
void count_aid(record::Session& session, std::string_view key) {
    base::Json& slot = session.record.meta.extra[std::string(key)];
    const std::uint64_t* n = slot.if_uint();
    if (n && *n < std::numeric_limits<std::uint64_t>::max())
        slot = base::Json(*n + 1);
    else if (!n)
        slot = base::Json(std::uint64_t{1});
}

// The engine's side to move in a running game, whatever the record navigation does.
bool engine_turn_running(const world::BoardWorld& w) {
    return w.vs_engine && !w.paused && w.result == world::BoardResult::Ongoing && w.side_to_move != w.human_side;
}

// Gives the engine the pieces as they stand together with the start FEN and the moves played, so
// it knows the line as well as the position.
engine::EnginePosition engine_position(const world::BoardWorld& w) {
    engine::EnginePosition p;
    p.pieces = w.pieces;
    p.side_to_move = w.side_to_move;
    p.history = {w.start_fen, w.moves_played};
    p.engine_to_move = world::board_world_engine_to_move(w);
    return p;
}

// What a kept world carries over when it is rebuilt: its clocks, pace and shards.
world::BoardWorld with_visual_state(world::BoardWorld next, const world::BoardWorld& from) {
    next = world::board_world_inherit_shard_specs(std::move(next), from);
    next.time_scale = from.time_scale;
    next.world_clock = from.world_clock;
    next.physics_clock = from.physics_clock;
    return next;
}

// A lesson is left before anything that changes the game or the page.
void leave_lesson(App& app, UiShell& shell) {
    // Closed before the personal session is restored, and skipped when leave_play_screen has just
    // closed it for the same action: that clears the flag.
    if (shell.review_session_open && shell.services.close_review_session)
        shell.services.close_review_session(app, shell);
    shell.review_session_open = false;
    shell.lesson_pending_item = false;
    shell.lesson_board_flags = false;
    if (shell.services.restore_personal_session) shell.services.restore_personal_session(app, shell);
}

void skip_launch_intro(App& app) {
    // The time scale goes back to 1 along with the sequence, so the world does not keep running at
    // another pace once the intro is gone.
    app.world.launch_cine.reset();
    app.world.time_scale = 1.0f;
}

bool leaves_lesson(UiKind k) {
    switch (k) {
        case UiKind::NewGame:
        case UiKind::SetupPosition:
        case UiKind::RestartGame:
        case UiKind::ResumeGame:
        case UiKind::GoHome:
        case UiKind::OpenOpeningTrees:
        case UiKind::OpenLibrary:
        case UiKind::ComposeRecord:
        case UiKind::OpenSettings:
        case UiKind::ShowScreen: return true;
        default: return false;
    }
}

bool skips_intro(UiKind k) {
    switch (k) {
        case UiKind::SetViewPreset:
        case UiKind::CycleViewPreset:
        case UiKind::GoHome:
        case UiKind::OpenOpeningTrees:
        case UiKind::OpenLibrary:
        case UiKind::ComposeRecord: return true;
        default: return false;
    }
}

// A smaller set than leaves_lesson: starting, restarting, resuming or setting up a game is left
// out, so these do not pause and save the running game first.
bool leaves_play(UiKind k) {
    switch (k) {
        case UiKind::GoHome:
        case UiKind::OpenOpeningTrees:
        case UiKind::OpenLibrary:
        case UiKind::ComposeRecord:
        case UiKind::OpenSettings:
        case UiKind::ShowScreen: return true;
        default: return false;
    }
}

// In a learning game against the engine, hints go by stages. The first request moves stage 0 to 1,
// counts one hint and looks for a move; the next one moves to 2 if the engine holds a hint move;
// further requests do nothing until the line changes. In other games each request goes straight to
// the engine while the game is running.
void hint(App& app, UiShell& shell) {
    const auto& gs = app.game.session.settings;
    const bool over = app.world.paused || app.world.result != world::BoardResult::Ongoing;
    if (gs.learning_mode && gs.vs_ai) {
        if (over) return;
        // A move played or taken back starts the hints of the new position afresh: the stage
        // belongs to the line as the learning panel keys it.
        const std::string line = app::learn_line_key(app.game.session);
        // When the line key differs from the stored one, the stage falls back to 0, so the next
        // request counts as a new hint.
        if (shell.hint_line != line) {
            shell.hint_stage = 0;
            shell.hint_line = line;
        }
        if (shell.hint_stage == 2) return;
        if (shell.hint_stage == 1) {
            if (app.engine && app.engine->hint_move) {
                shell.hint_stage = 2;
                return;
            }
            // A hint that failed is asked again (counted once); one still searched waits.
            const bool searching = app.engine && app.engine->busy &&
                                   app.engine->pending_kind == std::uint8_t(engine::SearchPurpose::Candidates);
            // With no engine there is nothing to ask again, and a candidate search under way is
            // left to finish instead of being started over.
            if (!app.engine || searching) return;
        } else {
            shell.hint_stage = 1;
            count_aid(app.game.session, kHintsKey);
        }
        if (shell.services.lesson_references) {
            // The first reference that reads as a move and is legal on the board is used as the
            // hint, and the engine is not asked. Illegal or unreadable ones are passed over; if
            // none fits, the engine search below runs.
            for (const std::string& text : shell.services.lesson_references(app)) {
                auto mv = core::move_from_coordinates(text, app.world.pieces);
                if (!mv) continue;
                const auto legal = core::legal_moves(app.world.pieces, app.world.side_to_move);
                if (std::find(legal.begin(), legal.end(), *mv) == legal.end()) continue;
                if (app.engine) {
                    app.engine->hint_move = *mv;
                    app.engine->hints = std::vector<engine::HintLine>{{text, {}, {}, {}}};
                }
                return;
            }
        }
    } else {
        // Marked before the check for a finished or paused game, so asking counts even when no
        // search follows.
        if (shell.review_session_open) shell.review_hint_used = true;
        if (over) return;
    }
    // Reached in both modes; without an engine the request ends here with no hint.
    if (app.engine) {
        const auto position = engine_position(app.world);
        engine::engine_request_hint(*app.engine, position, position.history);
    }
}

void take_back_action(App& app, UiShell& shell) {
    // A finished game keeps its result: its last move is not taken back under it.
    if (app.world.result != world::BoardResult::Ongoing) return;
    cancel_engine(app);
    // Decides whether one move or two go back in a game against the engine. If the engine is still
    // to answer and the world is not in replay, the flag is false and the user's move alone is
    // taken back. If it is the user's turn, it is true, and the engine's answer goes together with
    // the user's move before it.
    const bool flag = engine_turn_running(app.world) ? app.world.replay : true;
    const bool two = app.game.session.settings.vs_ai && flag;
    SessionReplay rebuild = [&shell](const record::Session& s) { return replay(shell, s); };
    TakeBackResult r = take_back(app.game.session, app.game.save, two, rebuild, app.data_dir, *app.writer);
    // The world is left as it is, but the pending search was already cancelled above.
    if (std::holds_alternative<NothingToTakeBack>(r)) return;
    if (auto* error = std::get_if<std::string>(&r)) {
        app.notice = std::string(kTakeBackErrorPrefix) + *error;
        return;
    }
    world::BoardWorld next = std::move(std::get<world::BoardWorld>(r));
    // Specs go in before the rebuilt world replaces the current one, so the board on show has them
    // from the start.
    give_shard_specs(shell, next);
    app.world = std::move(next);
    shell.saved_ply = app.world.plies;
}

void account(App& app, UiShell& shell, const ui::AccountAction& a) {
    // Codes past the last known one are dropped here, so the account service does not see them.
    if (screens::account_tag_ignored(a.code) || a.code > screens::kAccountKeepLocalProgressApart) return;
    // Handled ahead of the account service check, so links open even when no account service is
    // set.
    if (a.code == screens::kAccountOpenLink) {
        if (!shell.services.open_link) return;
        if (auto r = shell.services.open_link(a.text); !r) app.notice = r.error();
        return;
    }
    if (!shell.services.account) return;
    const bool ok = shell.services.account(app, a);
    // Of the refused account actions, this is the one that sets a notice here.
    if (!ok && a.code == screens::kAccountRecreateGuest) app.notice = std::string(kGuestRecreateRefused);
}

void watch_segment(App& app, UiShell& shell, const screens::LearnAction& a) {
    shell.pending_segment = a;
    count_aid(app.game.session, kVideosKey);
    // The count is written before the lesson is opened, so it is saved with the game in which it
    // was made.
    save_session_now(app, shell);
    if (shell.services.open_lesson_at_position) {
        // The time is clamped before it is narrowed: 4294967296 ms becomes 4294967295 rather than
        // wrapping to 0.
        const auto start = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(a.start_ms, std::numeric_limits<std::uint32_t>::max()));
        shell.services.open_lesson_at_position(app, a.item_id, start);
    }
}

void open_opening_trees(App& app, UiShell& shell) {
    cancel_engine(app);
    shell.opening_tree_mode = true;
    // A fresh board from the initial position, not against the engine, takes the place of the
    // current one. What swap_world hands back is kept in spare_world, replacing any earlier spare.
    world::BoardWorld fresh = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    app.spare_world.reset();
    app.spare_world = swap_world(app, std::move(fresh));
    if (shell.services.open_opening_trees) shell.services.open_opening_trees(app, shell);
}

}  // namespace

void handle_ui_action(App& app, UiShell& shell, const UiAction& action) {
    const UiKind k = action.kind;
    // Runs before the lesson is left, because it saves app.game, which restoring the personal
    // session may replace. After it the game is paused, so the action itself finds a settled
    // state.
    if (leaves_play(k)) leave_play_screen(app, shell);
    if (leaves_lesson(k)) {
        // A practice from a lesson ends with the lesson: its board closes in the next pass.
        if (app.lesson.practice) {
            app.lesson.practice.reset();
            // The board is closed later, by leave_practice_board_when_asked, not in the middle of
            // this action.
            shell.leave_practice_board = true;
        }
        leave_lesson(app, shell);
        // The review view goes with the screen it was opened over; left set, it would keep
        // every board click and key away for the rest of the session.
        shell.review_view_open = false;
    }
    if (skips_intro(k)) skip_launch_intro(app);

    // Actions that carry no settings fall back to the app's current ones.
    auto settings_payload = [&]() -> record::SessionSettings {
        if (auto* s = std::get_if<record::SessionSettings>(&action.payload)) return *s;
        return app.settings;
    };

    switch (k) {
        case UiKind::MoveNow:
            if (shell.home.screen == Page::Play && app.engine)
                engine::engine_move_now(*app.engine, engine_position(app.world));
            break;
        case UiKind::NewGame: start_new_game(app, shell, settings_payload()); break;
        case UiKind::SetupPosition:
            if (shell.services.open_setup_to_play) shell.services.open_setup_to_play(app, shell, settings_payload());
            break;
        case UiKind::RestartGame: {
            // Starts from the app's settings and takes opponent, side, level and clock from the
            // running game, so a restart keeps its terms even if the app's settings have changed
            // since.
            record::SessionSettings s = app.settings;
            const auto& gs = app.game.session.settings;
            s.vs_ai = gs.vs_ai;
            s.human_red = gs.human_red;
            s.level = gs.level;
            s.clock_minutes = gs.clock_minutes;
            start_new_game(app, shell, std::move(s));
            break;
        }
        case UiKind::ResumeGame: resume_saved_game(app, shell); break;
        case UiKind::SaveGame:
            if (!shell.services.save_game_to_library) break;
            if (auto r = shell.services.save_game_to_library(app); r)
                app.notice = std::string(kGameSaved);
            else
                app.notice = r.error();
            break;
        case UiKind::Pause:
            cancel_engine(app);
            // Must come before the save: save_session_now reads the world's paused state to choose
            // the flag it writes.
            world::board_world_apply(app.world, world::WorldCommand::pause());
            save_session_now(app, shell);
            break;
        case UiKind::Resume:
            // A game with timeout_red set is not resumed.
            if (!app.game.session.timeout_red) world::board_world_apply(app.world, world::WorldCommand::resume());
            break;
        case UiKind::Hint: hint(app, shell); break;
        case UiKind::GoHome:
            cancel_engine(app);
            // The menu needs no engine: its networks and table go until the next game or hint.
            if (app.engine) engine::engine_release(*app.engine);
            // Skipped when the menu is already shown and no switch is running, so going home twice
            // does not start a second one.
            if (shell.home.screen != Page::Menu || shell.home.switching())
                screens::switch_screen(shell.home, Page::Menu);
            ui_log_line(shell, "[shell] UI → menu chính\n");
            break;
        case UiKind::OpenOpeningTrees: open_opening_trees(app, shell); break;
        case UiKind::OpenLibrary:
            cancel_engine(app);
            app.library_screen_open = true;
            if (shell.services.open_library_screen) shell.services.open_library_screen(app, shell);
            break;
        case UiKind::ComposeRecord:
            cancel_engine(app);
            shell.record_return = true;
            if (shell.services.open_empty_record) shell.services.open_empty_record(app, shell);
            break;
        case UiKind::OpenSettings: screens::switch_screen(shell.home, Page::Settings); break;
        case UiKind::ShowScreen:
            if (auto* s = std::get_if<Page>(&action.payload)) screens::switch_screen(shell.home, *s);
            break;
        case UiKind::RetryScene:
            if (shell.services.retry_scene) {
                // An error sets the notice; success clears whatever notice was there, such as the
                // one from an earlier failed try.
                if (auto error = shell.services.retry_scene(app))
                    app.notice = fmt::format("Scene 3D lỗi: {}", *error);
                else
                    app.notice.reset();
            }
            break;
        case UiKind::Store:
            if (auto* a = std::get_if<screens::StoreAction>(&action.payload)) {
                if (!shell.services.store) break;
                StoreOutcome out = shell.services.store(app, shell, *a);
                // A follow-up action goes through the whole handler, leaving steps included. The
                // store's own notice is set after it and so wins over one the follow-up has set.
                if (out.next) handle_ui_action(app, shell, *out.next);
                if (out.notice) app.notice = std::move(out.notice);
            }
            break;
        case UiKind::OpenLink:
            if (auto* url = std::get_if<std::string>(&action.payload)) {
                auto r = shell.services.open_link ? shell.services.open_link(*url) : open_outside_link(*url);
                // The address is added to the error text, so it can still be read from the notice
                // and opened by hand.
                if (!r) app.notice = fmt::format("{} ({})", r.error(), *url);
            }
            break;
        case UiKind::Account:
            if (auto* a = std::get_if<ui::AccountAction>(&action.payload)) account(app, shell, *a);
            break;
        case UiKind::LearnSheet:
            if (auto* open = std::get_if<bool>(&action.payload)) {
                if (*open) {
                    // The sheet pauses a running game and remembers that it did so. Closing it
                    // resumes just such a game; one the user had already paused finds sheet_paused
                    // false and stays paused.
                    if (!app.world.paused && app.world.result == world::BoardResult::Ongoing) {
                        cancel_engine(app);
                        world::board_world_apply(app.world, world::WorldCommand::pause());
                        shell.sheet_paused = true;
                    }
                } else if (shell.sheet_paused) {
                    shell.sheet_paused = false;
                    world::board_world_apply(app.world, world::WorldCommand::resume());
                }
            }
            break;
        case UiKind::TakeBack: take_back_action(app, shell); break;
        case UiKind::ExternalNetwork:
            if (auto* b = std::get_if<std::uint8_t>(&action.payload); b && shell.services.choose_external_network)
                shell.services.choose_external_network(app, *b);
            break;
        case UiKind::StartGameReview:
            if (shell.services.start_game_review) shell.services.start_game_review(app, shell);
            shell.review_view_open = true;
            break;
        // Hides the view and nothing more; an open review session is closed when the lesson or the
        // play screen is left.
        case UiKind::CloseGameReview: shell.review_view_open = false; break;
        case UiKind::ReviewJump:
            if (auto* i = std::get_if<std::uint32_t>(&action.payload); i && shell.services.review_jump)
                shell.services.review_jump(app, shell, *i);
            break;
        case UiKind::ReviewReset:
            if (shell.services.review_reset) shell.services.review_reset(app, shell);
            break;
        case UiKind::Learn:
            if (auto* a = std::get_if<screens::LearnAction>(&action.payload)) {
                if (a->kind == screens::LearnAction::Kind::WatchSegment)
                    watch_segment(app, shell, *a);
                else if (shell.services.open_review_card)
                    shell.services.open_review_card(app, shell, *a);
            }
            break;
        default:
            // The appearance and settings actions have their own handler.
            handle_appearance_action(app, shell, action);
            break;
    }
}

// New game -------------------------------------------------------------------------------

void mark_app_settings_changed(App& app, UiShell& shell) {
    mark_settings_changed(app.settings_save, shell.services.now());
}

void save_app_settings(App& app, UiShell& shell, bool force) {
    SettingsSaveResult r = save_settings(app.settings, app.settings_save, shell.services.now(), force, app.data_dir,
                                         *app.writer);
    if (r.notice) app.notice = std::move(r.notice);
}

// Works in three phases: check the settings and build session and world locally, install the
// session and write it, then replace the board and settings. A failure in the first phase leaves
// the current game in place, and a failed write is rolled back. Past the write nothing returns
// early.
void start_new_game(App& app, UiShell& shell, record::SessionSettings s) {
    cancel_engine(app);
    if (!settings_pass_checks(s)) {
        app.notice = std::string(kNewGameErrorPrefix) + std::string(kInvalidGameSettings);
        return;
    }
    auto fail = [&](std::string_view error) { app.notice = std::string(kNewGameErrorPrefix) + std::string(error); };

    record::Session session = record::new_session(s);
    if (s.start_fen) {
        auto fen = world::paste_setup_fen(*s.start_fen, false);
        if (!fen) return fail(fen.error());
        if (auto r = record::session_reset_to_fen(session, *fen); !r) return fail(r.error());
        // The opponent setting is put back from the request after the reset. Undo and redo then
        // start empty, so nothing the reset left there can be stepped back into.
        session.settings.vs_ai = s.vs_ai;
        session.undo.clear();
        session.redo.clear();
        session.undo_nodes = 0;
    }
    // Built from the local session, so a position that does not replay ends here with the old game
    // still current.
    auto built = replay(shell, session);
    if (!built) return fail(built.error());

    // Installed before the write; put back when the write fails so the game, the
    // world, the settings and the engine keep describing the same game.
    record::Session previous = std::exchange(app.game.session, std::move(session));
    // Each value changed below has its old copy taken here; a new field set before the write needs
    // one too, and a line in the failure branch.
    SessionSaveState previous_save = app.game.save;
    const auto previous_pieces = shell.recorded_pieces;
    const auto previous_ply = shell.recorded_ply;
    const auto previous_kind = shell.move_request_kind;
    const auto previous_saved = shell.finished_game_saved;
    app.game.session.library_key.reset();
    shell.move_request_kind = 0;
    shell.finished_game_saved = false;
    // Read while the built world is still whole; it is moved into app.world further down.
    shell.recorded_pieces = built->pieces;
    shell.recorded_ply = built->plies;

    if (auto w = write_session(app, shell, 0); !w) {
        app.game.session = std::move(previous);
        app.game.save = std::move(previous_save);
        shell.recorded_pieces = previous_pieces;
        shell.recorded_ply = previous_ply;
        shell.move_request_kind = previous_kind;
        shell.finished_game_saved = previous_saved;
        return fail(w.error());
    }
    app.game.saved_session.reset();  // session.json holds the new game now

    give_shard_specs(shell, *built);
    world::board_world_new_game_drop(*built);
    app.world = std::move(*built);

    app.settings = std::move(s);
    // A custom start belongs to this one game. The kept settings do not carry it on, so a later
    // start from them does not repeat it.
    app.settings.start_fen.reset();
    if (app.engine) {
        // Level and other settings reach the engine before it is prepared, and preparing is left
        // out when two people play.
        apply_start_settings(*app.engine, app.settings, shell.system);
        app.engine->clock_ms.reset();
        if (app.settings.vs_ai) engine::engine_prepare(*app.engine);
    }
    mark_app_settings_changed(app, shell);
    // The new game was just written with no moves played, so the saved count starts at 0.
    shell.saved_ply = 0;
    shell.hint_stage = 0;
    // The camera turns to the new game's board, from the side of the user's pieces.
    if (app.win && app.win->surface && app.win->surface->scene_surface.scene)
        scene::scene_begin_camera_transition(app.win->surface->scene_surface);
    screens::switch_screen(shell.home, Page::Play);
    ui_log_line(shell, fmt::format("[shell] UI → ván mới (vs_ai={}, cấp {}, đồng hồ {} phút)\n", app.settings.vs_ai,
                                app.settings.level, app.settings.clock_minutes));
}

// The saved game -----------------------------------------------------------------------

void save_session_now(App& app, UiShell& shell) {
    // Writes flag 1 for a paused world and 0 for a running one, so callers that mean to save a
    // paused game pause it first.
    auto r = write_session(app, shell, app.world.paused ? 1 : 0);
    if (!r) app.notice = std::string(kSessionSaveErrorPrefix) + r.error();
    shell.saved_ply = app.world.plies;
}

void leave_play_screen(App& app, UiShell& shell) {
    if (shell.review_session_open) {
        if (shell.services.close_review_session) shell.services.close_review_session(app, shell);
        shell.review_session_open = false;
        // Cancels what the review may still have the engine searching, before the game itself is
        // looked at.
        cancel_engine(app);
    }
    // Just a game in progress with a move on the board is paused and saved. At 0 plies, or once
    // there is a result, leaving the screen writes nothing.
    if (shell.home.screen == Page::Play && app.world.result == world::BoardResult::Ongoing && app.world.plies > 0) {
        world::board_world_apply(app.world, world::WorldCommand::pause());
        save_session_now(app, shell);
    }
}

namespace {

// A copy of the saved game becomes the current game, replayed into a settled world.
std::expected<std::optional<world::BoardWorld>, std::string> take_game_session(App& app, UiShell& shell) {
    // Passes the shell's replay service on. The callers tell three outcomes apart: an error, an
    // empty value when there is no saved game, or the world of the game taken.
    return take_game_session(app.game, shell.services.replay);
}

}  // namespace

void resume_saved_game(App& app, UiShell& shell) {
    // The game being played is already on the board: going back to it replays nothing.
    if (game_to_continue(app.game, app.world) == &app.game.session) {
        screens::switch_screen(shell.home, Page::Play);
        return;
    }
    // Comes after the early return, so going back to the game already on the board does not break
    // off the engine's search.
    cancel_engine(app);
    auto taken = take_game_session(app, shell);
    if (!taken) {
        app.notice = std::string(kResumeErrorPrefix) + taken.error();
        return;
    }
    if (!*taken) {
        app.notice = std::string(kNoSavedGame);
        return;
    }
    // On the board now: a stale copy must not come back over the game it becomes.
    app.game.saved_session.reset();
    world::BoardWorld next = std::move(**taken);
    give_shard_specs(shell, next);
    app.world = std::move(next);
    const auto& gs = app.game.session.settings;
    // The app's settings follow the resumed game, so a later new game offered from them starts
    // with the same opponent, side, level and clock.
    app.settings.vs_ai = gs.vs_ai;
    app.settings.human_red = gs.human_red;
    app.settings.level = gs.level;
    app.settings.clock_minutes = gs.clock_minutes;
    if (app.engine) {
        // The level is set whether or not the engine plays, since hints use it too; preparing
        // waits for a game against it.
        engine::engine_set_level(*app.engine, gs.level);
        if (gs.vs_ai) engine::engine_prepare(*app.engine);
    }
    shell.saved_ply = app.world.plies;
    shell.hint_stage = 0;
    screens::switch_screen(shell.home, Page::Play);
}

void show_play_screen_now(UiShell& shell) {
    // Set before the switch is asked for, so that it applies to this switch.
    shell.home.instant_switch = true;
    screens::switch_screen(shell.home, Page::Play);
}

// Practice boards ------------------------------------------------------------------------

std::expected<world::BoardWorld, std::string> open_practice_board_at_node(App& app, UiShell& shell,
                                                                          record::Session practice, bool remember) {
    ActivityReturn& ret = shell.activity_return;
    // The game is copied before the practice replaces it. If the current node is the one already
    // remembered, the first copy is kept, so opening again does not overwrite it.
    if (remember && (!ret.node || *ret.node != app.game.session.current)) {
        ret.game_copy = std::make_unique<Game>(app.game);
        ret.node = app.game.session.current;
    }
    // A practice plays at level 20; refused settings change nothing.
    auto built = restore_game_session(app.game, std::move(practice), SessionOwner::Activity, shell.services.replay);
    if (!built) return std::unexpected(built.error());
    // Keeps the practice from being saved as the personal game. When that game comes back without
    // a copy, switch_session_to_record_node turns persist on again.
    app.game.save.persist = false;
    return std::move(*built);
}

std::expected<std::optional<world::BoardWorld>, std::string> switch_session_to_record_node(App& app, UiShell& shell) {
    ActivityReturn& ret = shell.activity_return;
    // If the session is no longer at the remembered node, the return data is out of date: it is
    // dropped and the empty result tells the caller that there is no board to change.
    if (!ret.node || *ret.node != app.game.session.current) {
        ret = {};
        return std::nullopt;
    }
    if (ret.game_copy) {
        // Replayed before the copy is moved back, so on failure the copy and the remembered node
        // are both still there for another try.
        auto built = replay(shell, ret.game_copy->session);
        if (!built) return std::unexpected(built.error());
        app.game = std::move(*ret.game_copy);
        ret = {};
        return std::optional<world::BoardWorld>(std::move(*built));
    }
    // Second choice, when no copy was kept: the saved game. An error here is not reported; like an
    // empty result, it leads on to a new game with default settings.
    auto taken = take_game_session(app, shell);
    if (taken && *taken) {
        app.game.save.persist = true;
        ret = {};
        return std::move(*taken);
    }
    auto built = restore_game_session(app.game, record::new_session(file_default_settings()), SessionOwner::Personal,
                                      shell.services.replay);
    if (!built) return std::unexpected(built.error());
    app.game.save.persist = true;
    ret = {};
    return std::optional<world::BoardWorld>(std::move(*built));
}

void close_practice_game(App& app, UiShell& shell) {
    // Worked out before the switch below, which clears the remembered node and replaces the
    // session, so the comparison would no longer hold.
    const bool at_node = shell.activity_return.node && *shell.activity_return.node == app.game.session.current;
    // The current board is replaced just when no other world is set aside. With one set aside,
    // app.world belongs to another screen and the kept worlds are rebuilt instead.
    const bool may_replace = at_node && !app.practice_world && !app.stashed_world && !app.spare_world;
    if (at_node) cancel_engine(app);
    auto back = switch_session_to_record_node(app, shell);
    if (!back) {
        app.notice = std::string(kPracticeGameErrorPrefix) + back.error();
        return;
    }
    if (*back && may_replace) {
        app.world = with_visual_state(std::move(**back), app.world);
        screens::switch_screen(shell.home, Page::Learn);
    }
    // Brings a kept world in line with the session now current. A marker without a world is simply
    // cleared. If the replay fails, both world and marker stay, so a later close can try again.
    auto rebuild = [&](std::optional<std::string>& marker, std::optional<world::BoardWorld>& kept) {
        if (!marker) return;
        if (!kept) {
            marker.reset();
            return;
        }
        auto built = replay(shell, app.game.session);
        if (!built) {
            app.notice = std::string(kPracticeBoardErrorPrefix) + built.error();
            return;
        }
        kept = with_visual_state(std::move(*built), *kept);
        marker.reset();
    };
    // Must follow the switch above, as each world is replayed from the session it installed. One
    // failure does not stop the other rebuilds.
    rebuild(shell.practice_marker, app.practice_world);
    rebuild(shell.spare_marker, app.spare_world);
    rebuild(shell.record_return_node, app.stashed_world);
}

void close_practice_board(App& app, UiShell& shell) {
    shell.lesson_pending_item = false;
    shell.lesson_board_flags = false;
    if (shell.services.restore_personal_session) shell.services.restore_personal_session(app, shell);
    shell.practice_running = false;
    // Tests the flag before it is cleared below, and the activity is left before the practice game
    // is swapped out, while its session is still the current one.
    if (shell.activity_active && shell.services.leave_activity) shell.services.leave_activity(app, shell);
    close_practice_game(app, shell);
    shell.board_lent = false;
    // From here on the lesson's flags are cleared whatever became of the game: close_practice_game
    // reports its errors through the notice and returns nothing.
    shell.lesson_view_open = false;
    shell.activity_active = false;
    shell.lesson_sheet_open = false;
    shell.pending_segment.reset();
}

void leave_practice_board_when_asked(App& app, UiShell& shell) {
    // The request is cleared before the board is closed, so one request closes it once.
    if (std::exchange(shell.leave_practice_board, false)) close_practice_board(app, shell);
}

void return_board_from_library(App& app, UiShell& shell) {
    if (!app.practice_world) return;
    // The world stops being a kept one here, so a marker asking for its rebuild would no longer
    // refer to anything.
    shell.practice_marker.reset();
    app.world = std::move(*app.practice_world);
    // A moved-from optional still holds a value; without the reset the next call would move an
    // emptied world onto the board.
    app.practice_world.reset();
}

}  // namespace velqa::shell
