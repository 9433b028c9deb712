#include "velqa-shell-desktop/lesson/lesson_host.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "velqa-account-host/lesson/lesson_open.hpp"
#include "velqa-account-host/scene/scene_board.hpp"
#include "velqa-app/library/library_services.hpp"
#include "velqa-app/learn/lesson_cards.hpp"
#include "velqa-app/study/review_view.hpp"
#include "velqa-account-host/scene/scene_session.hpp"
#include "velqa-account-host/study/study_host.hpp"
#include "velqa-engine/client.hpp"
#include "velqa-shell-desktop/hosts/appearance_actions.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/learn/lesson_window_player.hpp"
#include "velqa-shell-desktop/lesson/embedded_player.hpp"
#include "velqa-shell-desktop/platform/shell_event.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/study/learning_files.hpp"
#include "velqa-shell-desktop/study/review_forward.hpp"
#include "velqa-shell-desktop/study/review_host.hpp"
#include "velqa-shell-desktop/study/study_events.hpp"
#include "velqa-world/session_board.hpp"
#include "folder_prepare.hpp"

namespace velqa::shell {
namespace {

using accounthost::SceneSession;
using screens::KifuAction;
using screens::KifuKind;

RecordView* lesson_record_view(App& app) {
    return app.record_wiring && app.record_wiring->view.state ? &app.record_wiring->view : nullptr;
}

screens::LessonWorkspaceState* lesson_workspace(App& app) {
    if (!app.root || !app.root->record || !app.root->record->workspace) return nullptr;
    return &*app.root->record->workspace;
}

screens::Screen lesson_current_screen(const App& app) { return app.win ? app.win->home.screen : screens::Screen::Menu; }

void lesson_redraw(App& app) { schedule_repaint(app.repaint_time, app.last_frame, Clock::now()); }

LessonActionCalls lesson_action_calls(App& app, UiShell& shell) {
    LessonActionCalls c;
    c.back = [&app, &shell](std::uint32_t position_ms) {
        // A scene lesson keeps its own clock; only the video player runs on past the press.
        if (app.host.player_ticket) app.host.player_left_at_ms = position_ms;
        leave_open_lesson(app, shell);
        app.host.player_left_at_ms.reset();
    };
    c.practice = [&app, &shell] { practice_from_lesson_position(app, shell); };
    c.ui_action = [&app, &shell](const screens::UiAction& a) { handle_ui_action(app, shell, a); };
    c.open_board_game = [&app, &shell] { open_lesson_board_game(app, shell); };
    c.request_redraw = [&app] { lesson_redraw(app); };
    c.add_cards = [&app](std::string_view key, const app::LessonBoard& board, bool red) {
        LessonCardsAdded out;
        // The window's study files when it has them: the game review writes the same deck.
        ReviewStudyFiles own;
        if (!app.win) own = {app::load_drill_deck(app.data_dir), app.schedule, app::load_profile(app.data_dir)};
        ReviewStudyFiles& files = app.win ? study_files(app, *app.win) : own;
        app::LoadedDrillDeck& deck = files.deck;
        app::LoadedSrsStore& srs = *app.schedule;
        const auto [total, added] =
            app::add_lesson_main_line_cards(deck.deck, srs.store, key, app.lesson.title, board.bundle, red);
        out.total = total;
        out.added = added;
        save_learn_drills(app, files);
        const std::int64_t now = std::max<std::int64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count(),
            0);
        out.due = app::lesson_due_cards(deck.deck, srs.store, key, red, now).size();
        return out;
    };
    // A catalog lesson's review: its edition prepared for the study worker, the lesson added.
    c.start_catalog_review = [&app](const app::LessonBoard& board, const LessonVideoTicket& ticket, bool red) {
        if (!ticket.edition) {
            // A guest's lesson names no edition: signing in comes first.
            const auto owner = accounthost::study_owner(accounthost::study_client_of(app.host));
            return owner ? accounthost::StudyCode::WrongState : owner.error();
        }
        publish_study_prepare_context(app);
        return accounthost::host_start_study_prepare(app.host, *ticket.edition,
                                                     accounthost::StudyAddLesson{board.bundle, red});
    };
    return c;
}

// The side to move in a FEN: its second field, Black only for "b".
bool fen_red_to_move(std::string_view fen) {
    const auto space = fen.find(' ');
    return space == std::string_view::npos || fen.substr(space + 1, 1) != "b";
}

// The board at a lecture time; the record screen takes its game when the shown node moved.
void lesson_board_to_time(App& app, UiShell& shell, std::uint64_t ms) {
    LessonShellState& l = app.lesson;
    if (!l.board) return;
    const auto before = std::pair(l.board->view.record_index, l.board->view.node_id);
    const bool changed = app::lesson_board_seek(*l.board, ms);
    const auto after = std::pair(l.board->view.record_index, l.board->view.node_id);
    if (changed || (before != after && l.lesson_active)) {
        open_lesson_board_game(app, shell);
        lesson_redraw(app);
    }
}

// The session's pictures to the workspace (the narration waits until they are taken), and the
// image layers the scene shows at the clock's position.
void take_scene_pictures(ScenePictures& p, SceneSession& s, std::uint64_t position) {
    if (std::optional<accounthost::SceneImageResult> taken = accounthost::scene_take_images(s); taken && taken->images)
        p.incoming = std::move(*taken->images);
    const auto scene = s.source && s.source->release ? content::borrow_scene(*s.source->release)
                                                     : std::unexpected(content::kSceneSessionClosed);
    if (!scene) {
        p.layers.clear();
        return;
    }
    note_scene_picture_layers(p, lesson::evaluate_scene_timeline(**scene, position));
}

// The host's opened lesson with a board: the board comes to the workspace, the ticket stays
// with the host until the embedded player opens from it.
void adopt_active_video_lesson(App& app, UiShell& shell) {
    std::optional<accounthost::ActiveLesson>& active = app.host.lessons.active;
    if (!active || !active->board) return;
    app::LessonBoard board = std::move(*active->board);
    active->board.reset();
    const app::PlayerOpenTicket& t = active->ticket;
    LessonVideoTicket ticket;
    ticket.item_id = t.item_id;
    ticket.title = t.title;
    ticket.catalog = true;
    ticket.guard = accounthost::account_session_guard(app.host);
    ticket.edition = t.edition;
    std::optional<app::LessonWatermark> watermark;
    if (t.watermark) watermark = app::LessonWatermark{t.watermark->guard, t.watermark->text, t.watermark->started_at};
    install_video_lesson(app, shell, std::move(board), std::move(ticket));
    app.lesson.video_watermark = std::move(watermark);
}

// Opens the active lesson's ticket in the player embedded at the frame.
std::expected<void, std::string> open_active_lesson_embedded(accounthost::AccountHost& host,
                                                             const LessonVideoTicket& wanted, const EmbeddedFrame& f) {
    std::optional<accounthost::ActiveLesson>& active = host.lessons.active;
    if (!active || active->ticket.item_id != wanted.item_id) return std::unexpected(std::string(kLessonSessionChanged));
    app::PlayerOpenTicket ticket = std::move(active->ticket);
    const accounthost::PlayerFrame frame{f.x, f.y, f.width, f.height};
    if (std::optional<std::string> message = accounthost::open_lesson_player(host, std::move(ticket), &frame))
        return std::unexpected(std::move(*message));
    return {};
}

}  // namespace

// --- the medium ----------------------------------------------------------------------------

void HostLessonMedium::video_seek(std::uint32_t ms) { host_.player->seek(ms); }
void HostLessonMedium::video_playback(bool playing, double rate) { host_.player->set_playback(playing, rate); }
void HostLessonMedium::video_pause() { host_.player->pause(); }
bool HostLessonMedium::scene_running() const { return accounthost::running_scene_session(host_) != nullptr; }
std::uint8_t HostLessonMedium::scene_seek(std::uint64_t sample) {
    SceneSession* s = accounthost::running_scene_session(host_);
    return s ? accounthost::scene_seek(*s, sample) : kSceneOk;
}
std::uint8_t HostLessonMedium::scene_set_rate(std::uint32_t permille) {
    SceneSession* s = accounthost::running_scene_session(host_);
    return s ? accounthost::scene_set_rate(*s, permille) : kSceneOk;
}
std::uint8_t HostLessonMedium::scene_set_playing(bool playing) {
    SceneSession* s = accounthost::running_scene_session(host_);
    return s ? accounthost::scene_set_playing(*s, playing) : kSceneOk;
}
void HostLessonMedium::scene_fail(std::uint8_t code) {
    if (SceneSession* s = accounthost::running_scene_session(host_)) accounthost::scene_fail(*s, code);
}
std::uint8_t HostLessonMedium::scene_failure() const {
    const SceneSession* s = accounthost::running_scene_session(host_);
    return s ? s->failure : kSceneOk;
}

// --- the record screen's actions --------------------------------------------------------------

void lesson_kifu_action(App& app, UiShell& shell, const KifuAction& action) {
    LessonActionCalls calls = lesson_action_calls(app, shell);
    HostLessonMedium medium(app.host);
    switch (action.kind) {
        case KifuKind::Lesson:
            if (const auto* a = std::get_if<screens::LessonPlayerAction>(&action.payload))
                handle_lesson_player_action(app.lesson, medium, calls, *a);
            break;
        case KifuKind::Practice: practice_from_lesson_position(app, shell); break;
        case KifuKind::ReviewLesson: {
            const bool* red = std::get_if<bool>(&action.payload);
            review_lesson(app.lesson, calls, red ? *red : true);
            break;
        }
        default: break;
    }
}

void lesson_node_clicked(App& app, const KifuAction& action) {
    const auto* node = std::get_if<record::NodeId>(&action.payload);
    RecordView* view = lesson_record_view(app);
    if (!node || !view || !app.lesson.lesson_active) return;
    HostLessonMedium medium(app.host);
    (void)seek_lesson_to_node(app.lesson, medium, view->state->session.record.start_fen, *node);
}

// --- the lesson on the record screen ---------------------------------------------------------

void open_lesson_board_game(App& app, UiShell& shell) {
    LessonShellState& l = app.lesson;
    if (!l.board || l.scene_held != 0 || shell.review_view_open || !app.record_wiring) return;
    RecordWiring& wiring = *app.record_wiring;
    record::Session game = l.board->shown ? clone_game_session(*l.board->shown)
                                          : record::new_session(app::record_viewer_settings());
    if (wiring.view.state) {
        wiring.view.state->session = std::move(game);
    } else {
        open_record_view_on_game(app, shell, wiring.view, std::move(game));
        l.lesson_active = true;
        shell.activity.replaced_main = true;
        shell.activity.lesson_open = true;
        shell.lesson_view_open = true;
    }
    (void)sync_board_world_to_game(app, shell, wiring.view);
    mirror_record_host(app, wiring);
    RecordHostState& rec = *root_of(app).record;
    rec.lesson_video = false;
    if (!rec.workspace) {
        rec.workspace = l.saved_view ? std::move(*l.saved_view) : screens::LessonWorkspaceState{};
        l.saved_view.reset();
    }
    refresh_lesson_workspace(app);
}

void end_lesson_view(App& app) {
    accounthost::close_active_lesson(app.host);
    app.lesson = LessonShellState{};
    if (app.root && app.root->record) app.root->record->workspace.reset();
}

void leave_open_lesson(App& app, UiShell& shell) {
    if (shell.services.leave_activity) {
        shell.services.leave_activity(app, shell);
    } else if (app.record_wiring) {
        leave_record_view(app, app.record_wiring->view);
        mirror_record_host(app, *app.record_wiring);
    }
    // The activity may not have been marked (a lesson entered before the shell knew of it).
    if (app.lesson.lesson_active || app.lesson.board) end_lesson_view(app);
    shell.lesson_view_open = false;
}

void practice_from_lesson_position(App& app, UiShell& shell) {
    LessonShellState& l = app.lesson;
    RecordView* view = lesson_record_view(app);
    if (!view) return;
    const record::Session& shown = view->state->session;
    const auto fail = [&](std::string_view prefix, const std::string& error) { l.notice = std::string(prefix) + error; };
    auto at = world::world_at_record_node(shown);
    if (!at) return fail("Không mở được thế này để luyện: ", at.error());
    record::SessionSettings settings = app::practice_settings_from(app.settings);
    settings.human_red = at->side_to_move == core::Side::Red;  // the learner takes the side to move
    record::Session practice = record::new_session(settings);
    if (auto ok = record::session_reset_to_fen(practice, shown.record.start_fen); !ok)
        return fail("Không mở được thế này để luyện: ", ok.error());
    practice.settings.vs_ai = true;  // a start from a position is made a two-player game
    // The replayed line keeps the program's move notation, as the moves played after it do.
    const std::vector<std::string> line = record::node_path_uci_moves(shown.record, shown.current);
    const std::vector<std::string> texts = app::line_move_texts(shown.record.start_fen, line);
    for (std::size_t i = 0; i < line.size(); ++i)
        if (auto ok = record::session_play_move(practice, line[i], i < texts.size() ? std::optional(texts[i]) : std::nullopt);
            !ok)
            return fail("Không mở được thế này để luyện: ", ok.error());
    std::optional<content::SessionGuard> guard;
    if (l.player_request && l.player_request->catalog) {
        guard = l.player_request->guard;
        if (!guard || !content::session_guard_current(*guard)) {
            l.notice = std::string(kPracticeSessionChanged);
            return;
        }
    }
    const record::NodeId origin = shown.current;
    leave_open_lesson(app, shell);
    sync_lesson_player(app, shell);
    if (app.engine) engine::engine_cancel_pending(*app.engine);
    auto built = open_practice_board_at_node(app, shell, std::move(practice), true);
    if (!built) {
        app.notice = "Không bắt đầu được ván luyện: " + built.error();
        return;
    }
    (void)swap_world(app, std::move(*built));
    // The replayed line is the game's already: the frame must not record it again.
    if (app.win) {
        app.win->recorded_plies = app.world.moves_played.size();
        app.win->finished_saved = false;
    }
    // The practice game's own node: its nodes are not the lesson record's, and the session
    // check and the cue compare it with the current game's node.
    app.lesson.practice = LessonPracticeOrigin{app.game.session.current, guard};
    // The closing gives the game back only at the remembered node, which it compares with the
    // practice game's: remembered as the game before it, the practice board never left.
    shell.activity_return.node = app.game.session.current;
    shell.activity.practice_context = true;
    shell.activity.practice_origin = origin;
    show_play_screen_now(shell);
    std::printf("%s\n", kPracticeLogLine.data());
    std::fflush(stdout);
}

void install_video_lesson(App& app, UiShell& shell, app::LessonBoard board, LessonVideoTicket ticket) {
    LessonShellState& l = app.lesson;
    std::printf("[learn] bài %s có bàn cờ: %zu kỳ phổ — video nhúng cạnh bàn\n", ticket.item_id.c_str(),
                board.records.size());
    std::fflush(stdout);
    if (l.embedded_player_open) {
        l.embedded_player_open = false;
        accounthost::close_lesson_player(app.host);
    }
    l.board = std::move(board);
    l.title = ticket.title;
    // A segment asked for with this lesson is watched: the player stops at its end.
    l.segment_watch.reset();
    if (shell.pending_segment && shell.pending_segment->item_id == ticket.item_id)
        l.segment_watch = SegmentWatch{ticket.item_id, shell.pending_segment->start_ms, shell.pending_segment->end_ms};
    shell.pending_segment.reset();
    l.player_request = std::move(ticket);
    l.video_watermark.reset();
    l.scene_lesson.reset();
    l.embedded_frame.reset();
    l.applied_board_time.reset();
    open_lesson_board_game(app, shell);
}

// --- the poll ----------------------------------------------------------------------------------

bool handle_learn_event(App& app, UiShell& shell) {
    LessonShellState& l = app.lesson;
    accounthost::AccountHost& host = app.host;
    if (l.dev_request && !app.world.launch_cine && app.win && !app.win->home.switching()) {
        accounthost::request_scene_lesson(host, std::move(*l.dev_request));
        l.dev_request.reset();
    }
    adopt_active_video_lesson(app, shell);
    // A scene lesson whose board is ready.
    if (accounthost::scene_board_of(host)) {
        std::unique_ptr<accounthost::Held> held = std::move(host.scene_board);
        auto& ready = static_cast<accounthost::SceneBoard&>(*held);
        if (l.embedded_player_open) {
            l.embedded_player_open = false;
            l.embedded_frame.reset();
            accounthost::close_lesson_player(host);
        }
        const store::CatalogItem* item = app::find_catalog_item(host.store_view, ready.item_id);
        l.title = item ? item->title : ready.lesson_key;
        l.board = std::move(ready.board);
        l.player_request.reset();
        l.saved_view.reset();
        l.scene_held = 0;
        l.scene_failure_told = accounthost::kSceneNoError;
        l.scene_lesson = ready.lesson_key;
        if (lesson_record_view(app) && l.lesson_active)
            if (screens::LessonWorkspaceState* ws = lesson_workspace(app)) *ws = {};
        open_lesson_board_game(app, shell);
    }
    SceneSession* scene = accounthost::running_scene_session(host);
    // A scene lesson whose session ended.
    if (l.scene_lesson && !scene) {
        if (l.lesson_active) leave_open_lesson(app, shell);
        l.scene_lesson.reset();
        l.board.reset();
        l.scene_held = 0;
        l.pictures = ScenePictures{};
    }
    // A video lesson does not outlive the start of a scene.
    if (scene && l.player_request) {
        l.embedded_player_open = false;
        if (l.lesson_active) leave_open_lesson(app, shell);
        l.board.reset();
        l.player_request.reset();
        l.embedded_frame.reset();
        l.saved_view.reset();
        l.scene_held = 0;
    }
    // A practice game whose lesson session ended.
    if (l.practice && l.practice->node == app.game.session.current && l.practice->guard &&
        !content::session_guard_current(*l.practice->guard)) {
        l.practice.reset();
        app.close_practice_board = true;
    }
    // A catalog video whose viewing session ended.
    if (l.player_request && l.player_request->catalog &&
        !(l.player_request->guard && content::session_guard_current(*l.player_request->guard))) {
        leave_open_lesson(app, shell);
        app.notice = std::string(kLessonSessionChanged);
    }

    // The study session's events and the lesson boards to index.
    poll_study_events(app, shell, program_study_event_calls(app, shell));

    // The hold of a review card on the board; the lesson comes back once the card is left.
    const bool on_play = lesson_current_screen(app) == screens::Screen::Play;
    if (l.scene_held == 1 && on_play)
        l.scene_held = 2;
    else if (l.scene_held == 2 && !on_play)
        l.scene_held = 0;
    if (l.board && !on_play && !lesson_record_view(app) && l.scene_held == 0 && l.lesson_active)
        open_lesson_board_game(app, shell);

    // The lecture to the board.
    if (l.scene_lesson) {
        if (!scene) return false;
        // A failed session stays on its board, silent: the workspace says why, and says it
        // again when play is pressed (after a failure only that press asks to play).
        if (scene->failure != accounthost::kSceneNoError &&
            (l.scene_failure_told != scene->failure || scene->play_wanted)) {
            l.scene_failure_told = scene->failure;
            scene->play_wanted = false;
            set_lesson_notice(app, std::string(accounthost::scene_failure_notice(scene->failure)));
        }
        if (l.scene_held != 0) {
            std::uint8_t e = accounthost::scene_set_rate(*scene, 1000);
            if (e == kSceneOk) e = accounthost::scene_set_playing(*scene, false);
            if (e != kSceneOk) accounthost::scene_fail(*scene, e);
            return false;
        }
        const accounthost::SceneClockSnapshot snap = accounthost::scene_clock_snapshot(*scene->audio.clock);
        take_scene_pictures(l.pictures, *scene, snap.position);
        lesson_board_to_time(app, shell, snap.position / 48);
        // While the narration waits for its pictures the window keeps polling for them.
        const bool waits = !scene->board_only && !scene->ready && scene->play_wanted && scene->visible &&
                           scene->failure == accounthost::kSceneNoError;
        return snap.running || waits;
    }
    if (!host.player_ticket || !host.player_board_time || host.player_board_time == l.applied_board_time) return false;
    const std::uint32_t t = *host.player_board_time;
    l.applied_board_time = t;
    if (l.segment_watch && l.player_request && l.player_request->item_id == l.segment_watch->item_id) {
        SegmentWatch& w = *l.segment_watch;
        if (w.start_ms <= t && t < w.end_ms) {
            w.armed = true;
        } else if (t >= w.end_ms && w.armed) {
            host.player->pause();
            l.segment_watch.reset();
            l.notice = std::string(kSegmentEndNotice);
        }
    }
    lesson_redraw(app);
    lesson_board_to_time(app, shell, t);
    return true;
}

void sync_lesson_player(App& app, UiShell& shell) {
    accounthost::AccountHost& host = app.host;
    EmbeddedPlayerCalls calls;
    calls.take_commands = [&host] {
        if (!host.player_ticket) return std::vector<std::uint32_t>{};
        return std::exchange(host.player_commands, {});
    };
    calls.back = [&app, &shell] { leave_open_lesson(app, shell); };
    calls.request_redraw = [&app] { lesson_redraw(app); };
    calls.open_player = app.lesson_open_player;
    // The window's dialogs are drawn under the video: while one is up the video steps aside,
    // or its buttons would take clicks unseen.
    const bool covered = (app.root && app.root->review_offer) || (app.notice && notice_in_dialog(app));
    sync_embedded_player(app.lesson, lesson_workspace(app), accounthost::running_scene_session(host) != nullptr,
                         covered, *host.player, calls);
}

// --- the workspace view ------------------------------------------------------------------------

screens::LessonWorkspaceView lesson_workspace_view(App& app) {
    const LessonShellState& l = app.lesson;
    screens::LessonWorkspaceView v;
    v.title = l.title;
    v.scene_lesson = l.scene_lesson.has_value();
    v.lesson_key = l.scene_lesson ? *l.scene_lesson : l.player_request ? l.player_request->item_id : std::string();
    v.board_style = board_style_index(app.settings);
    v.piece_style = piece_style_index(app.settings);
    if (SceneSession* scene = accounthost::running_scene_session(app.host); scene && l.scene_lesson) {
        const accounthost::SceneClockSnapshot snap = accounthost::scene_clock_snapshot(*scene->audio.clock);
        v.position_ms = snap.position / 48;
        v.duration_ms = snap.length / 48;
        v.playing = scene->play_wanted && scene->failure == accounthost::kSceneNoError;
        v.watermark = app::content_watermark_at(scene->watermark, content::monotonic_now());
    } else if (l.board) {
        if (l.player_request) v.watermark = app::content_watermark_at(l.video_watermark, content::monotonic_now());
        v.position_ms = l.applied_board_time.value_or(std::uint32_t(l.board->time_ms));
        v.playing = app.host.player_status.code == 1;
    }
    if (!l.board) return v;
    const app::LessonBoard& b = *l.board;
    if (v.duration_ms == 0) v.duration_ms = b.bundle.duration_ms;
    // The parts: each section event until the next one (the last until the end).
    // A node the lecture plays again has several move items: the lesson is at the last of them
    // the board's time has reached (the first when it has reached none).
    std::optional<std::size_t> at;
    for (const lesson::TimelineEvent& e : b.bundle.events) {
        if (e.kind == lesson::TimelineEventKind::Section) {
            if (!v.parts.empty()) v.parts.back().end_ms = e.t_start_ms;
            std::string title = e.title.empty() ? e.label : e.title;
            v.parts.push_back({std::move(title), e.t_start_ms, std::max(v.duration_ms, e.t_start_ms)});
        } else if (e.kind == lesson::TimelineEventKind::Move) {
            const auto text = b.move_texts.find(e.node_id);
            if (b.view.node_id == e.node_id && (!at || e.t_start_ms <= b.time_ms)) at = v.moves.size();
            v.moves.push_back({text == b.move_texts.end() ? e.uci : text->second, std::nullopt, e.t_start_ms, false});
        }
    }
    if (at) v.moves[*at].current = true;
    if (b.view.current_section) {
        const app::LessonSection& s = *b.view.current_section;
        v.section_title = s.label.empty() ? s.title : s.title.empty() ? s.label : s.label + " · " + s.title;
    }
    v.has_position = b.view.node_id.has_value() && !b.view.board_covered;
    if (b.view.node_id)
        if (const lesson::LessonTreeNode* node = lesson::lesson_bundle_find_node(b.bundle, *b.view.node_id))
            v.red_to_move = fen_red_to_move(node->fen);
    return v;
}

void refresh_lesson_workspace(App& app) {
    LessonShellState& l = app.lesson;
    // The offer goes to the window's offer dialog ("Ôn ngay" when cards are due now).
    if (l.review_offer) {
        ReviewOffer offer{l.review_offer->message, std::nullopt};
        if (l.review_offer->lesson_key)
            offer.target = std::pair(*l.review_offer->lesson_key, std::uint8_t(l.review_offer->learner_red ? 1 : 0));
        root_of(app).review_offer = std::move(offer);
        l.review_offer.reset();
        // The offer is what the preparing line was waiting for: that line is done.
        if (l.notice == kReviewPreparingNotice) set_lesson_notice(app, std::nullopt);
    }
    // The notice is the window's until it goes; the player stays hidden while it shows.
    if (l.notice && !l.notice_shown) {
        app.notice = *l.notice;
        l.notice_shown = true;
    } else if (l.notice_shown && app.notice != l.notice) {
        l.notice.reset();
        l.notice_shown = false;
    }
    if (!l.board || !app.root || !app.root->record || !app.root->record->workspace) return;
    app.root->record->lesson_view = lesson_workspace_view(app);
}

// --- start-up ---------------------------------------------------------------------------------

void install_lesson_controls(App& app, UiShell& shell, RecordWiring& wiring) {
    wiring.services.other = [&app, &shell](const KifuAction& a) { lesson_kifu_action(app, shell, a); };
    wiring.services.lesson_node = [&app](const KifuAction& a) { lesson_node_clicked(app, a); };
    // A save may have made a library indexable: the learn index is tried again when next needed.
    wiring.services.after_save = [&app] { app.learn.open_error.reset(); };
    app.lesson_open_player = [&app](const LessonVideoTicket& t, const EmbeddedFrame& f) {
        return open_active_lesson_embedded(app.host, t, f);
    };
#if VELQA_DEVELOPER_SWITCHES
    // A developer's way into a scene lesson before the catalog opens one: a release folder
    // as `lesson-gen release --scene` writes it, played through the real scene session.
    const char* dir = std::getenv("TARSU_SCENE_LESSON");
    if (!dir || !*dir) return;
    const std::filesystem::path folder(dir);
    app.host.scene.prepare = std::make_shared<scene_prepare::FolderScenePrepare>(folder);
    accounthost::SceneStartRequest request;
    request.lesson_key = folder.filename().string();
    request.item_id = "scene-lesson";
    request.release_sha256 = scene_prepare::folder_release_sha256(folder);
    // Filed once the launch is over, as a learner's click would be (the launch's own
    // navigation leaves any activity).
    app.lesson.dev_request = std::make_shared<accounthost::SceneStartRequest>(std::move(request));
#endif
}

}  // namespace velqa::shell
