#include "velqa-shell-desktop/play/session_switch.hpp"

#include "velqa-engine/client.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-world/result_cinematic.hpp"
#include "velqa-world/session_board.hpp"

namespace velqa::shell {

bool session_settings_valid(const record::SessionSettings& s) {
    const auto c = s.clock_minutes;
    return (c == 0 || c == 10 || c == 20 || c == 30) && s.volume <= 100;
}

std::expected<world::BoardWorld, std::string> restore_game_session(Game& game, record::Session session,
                                                                   SessionOwner owner, const SessionReplayFn& replay) {
    if (owner == SessionOwner::Activity) session.settings.level = 20;
    if (!session_settings_valid(session.settings)) return std::unexpected(std::string(kInvalidSessionSettings));
    auto world = replay ? replay(session) : world::world_from_session_replay(session);
    if (!world) return std::unexpected(world.error());
    game.session = std::move(session);
    game.session.library_key.reset();
    return std::move(*world);
}

std::expected<std::optional<world::BoardWorld>, std::string> take_game_session(Game& game,
                                                                               const SessionReplayFn& replay) {
    if (!game.saved_session) return std::nullopt;
    record::Session copy = *game.saved_session;
    auto world = replay ? replay(copy) : world::world_from_session_replay(copy);
    if (!world) return std::unexpected(world.error());
    world::board_world_settle(*world);
    game.session = std::move(copy);
    return std::optional<world::BoardWorld>(std::move(*world));
}

const record::Session* game_to_continue(const Game& game, const world::BoardWorld& world) {
    const record::Session& s = game.session;
    const bool in_play = game.save.persist && s.current != s.record.root.id && !s.timeout_red &&
                         world.result == world::BoardResult::Ongoing;
    if (in_play) return &s;
    return game.saved_session ? &*game.saved_session : nullptr;
}

namespace {

void cancel_engine(App& app) {
    if (app.engine) engine::engine_cancel_pending(*app.engine);
}

void call(const std::function<void(App&)>& f, App& app) {
    if (f) f(app);
}

void install_world(App& app, UiShell& shell, world::BoardWorld next) {
    shell.recorded_pieces = next.pieces;
    shell.recorded_ply = next.plies;
    (void)swap_world(app, std::move(next));
}

}  // namespace

void finish_review_and_save(App& app, ActivityState& a, const ActivityCalls& calls) {
    if (a.review_open) {
        if (a.review_started && !a.review_finished) a.review_finished = true;
        call(calls.close_review, app);
        a.review_open = a.review_started = a.review_finished = false;
        a.notice.reset();
        cancel_engine(app);
    }
    // Idle: the game has no time-out and no result yet.
    const bool idle = !app.game.session.timeout_red && app.world.result == world::BoardResult::Ongoing;
    if (!idle || app.game.session.current == app.game.session.record.root.id) return;
    app.world.paused = true;
    if (!calls.write_session) return;
    if (auto w = calls.write_session(app); !w) app.notice = "Không lưu được ván: " + w.error();
}

void app_leave_activity(App& app, UiShell& shell, ActivityState& a, const ActivityCalls& calls) {
    const bool was_active = std::exchange(a.replaced_main, false);
    const bool teardown = was_active && !a.retain;
    if (was_active) {
        if (a.retain) {
            call(calls.keep_record_view_data, app);
        } else {
            call(calls.release_lesson, app);
            call(calls.lesson_view_ended, app);
            if (a.lesson_open) call(calls.close_active_lesson, app);
            a.lesson_open = false;
            a.lesson_clock_ms = 0;
        }
    }
    call(calls.drop_record_screen, app);
    shell.record_return = false;
    a.notice.reset();
    if (a.saved_main_world) {
        app.world = std::move(*a.saved_main_world);
        a.saved_main_world.reset();
        a.title.reset();
    }
    if (calls.library_view_refresh) calls.library_view_refresh(app, a.library_changed);
    if (!a.library_changed) a.library_pending.clear();
    a.library_changed = false;
    call(calls.drop_library_game_list, app);
    if (teardown && calls.close_practice_game) calls.close_practice_game(app, shell);
}

void restore_personal_session(App& app, UiShell& shell, ActivityState& a, const ActivityCalls& calls) {
    call(calls.reset_study_session, app);
    call(calls.drop_learn_events, app);
    if (a.practice_context) {
        a.practice_context = false;
        cancel_engine(app);
        a.review_open = a.review_started = a.review_finished = false;
        a.notice.reset();
        a.practice_messages.clear();
        shell.practice_running = false;
    }
    auto fail = [&](const std::string& error) { app.notice = std::string(kPersonalRestoreErrorPrefix) + error; };
    if (!std::exchange(a.personal_set_aside, false)) {
        // Nothing was put aside: the user's own game is the current one.
    } else if (a.practice_origin && *a.practice_origin == app.game.session.record.root.id) {
        if (calls.switch_to_record_node) {
            auto back = calls.switch_to_record_node(app, shell);
            if (!back)
                fail(back.error());
            else if (*back)
                install_world(app, shell, std::move(**back));
        }
    } else {
        auto taken = take_game_session(app.game);
        if (!taken) {
            fail(taken.error());
        } else if (*taken) {
            install_world(app, shell, std::move(**taken));
        } else {
            // The user's own game at the user's level, not the activities' 20.
            auto fresh = restore_game_session(app.game, record::new_session(app.settings), SessionOwner::Personal);
            if (!fresh)
                fail(fresh.error());
            else
                install_world(app, shell, std::move(*fresh));
        }
    }
    a.review_open = a.review_started = a.review_finished = false;
    a.learn_overlay[0] = a.learn_overlay[1] = false;
}

}  // namespace velqa::shell
