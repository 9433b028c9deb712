/*
 * Reads the open lesson, the running scene session, the practice origin and the settings into
 * plain fact structs, from which lesson_board_cue_for_node and lesson_player_view work out a
 * node's cue and the player's view. On a redraw, send_lesson_player_view builds that view, with a
 * callback answering for the cues of nodes, and passes it to the host's player. The loop's wake
 * time comes from the same cue, taken for the node on the record screen. No result is kept between
 * calls, so guards and deadlines are judged afresh.
 */
#include "velqa-shell-desktop/lesson/lesson_player_facts.hpp"

#include "velqa-account-host/scene/scene_session.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-shell-desktop/lesson/lesson_host.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "velqa-shell-desktop/startup/app.hpp"

namespace velqa::shell {
namespace {

// Takes the instant as time since the loop clock's own epoch, so the result is right only while
// both clocks count from the same start.
LessonClock::time_point on_loop_clock(content::Instant at) {
    return LessonClock::time_point(std::chrono::seconds(at.seconds) + std::chrono::nanoseconds(at.nanoseconds));
}

std::optional<content::WatermarkClock> watermark_clock(const std::optional<app::LessonWatermark>& w) {
    if (!w) return std::nullopt;
    return content::WatermarkClock{w->guard, w->text, w->created};
}

// A guard's cue: the learner's overlay corner now and when it moves next; none without one.
std::optional<BoardCue> watermark_cue(const std::optional<app::LessonWatermark>& w, content::Instant now) {
    const std::optional<content::WatermarkClock> clock = watermark_clock(w);
    const std::optional<content::WatermarkState> state = content::watermark_phase(clock, now);
    if (!state) return std::nullopt;
    BoardCue cue;
    cue.kind = state->phase;
    // The deadline stays empty when the guard gives none; the cue then holds with no next change
    // to wake for.
    if (const auto at = content::session_guard_deadline(clock, now, true)) cue.deadline = on_loop_clock(*at);
    return cue;
}

// A missing guard counts as holding, so content without a viewing session is not shut out.
bool guard_holds(const std::optional<content::SessionGuard>& guard) {
    return !guard || content::session_guard_current(*guard);
}

}  // namespace

LessonCueFacts lesson_cue_facts(App& app, const UiShell& shell) {
    // One clock reading serves both watermark cues below, so they describe the same moment.
    const content::Instant now = content::monotonic_now();
    const LessonShellState& l = app.lesson;
    LessonCueFacts f;
    f.idle = !app.game.session.timeout_red && app.world.result == world::BoardResult::Ongoing;
    if (const accounthost::SceneSession* s = accounthost::running_scene_session(app.host)) {
        f.scene = CueSource{accounthost::scene_session_live(*s) && s->failure == accounthost::kSceneNoError,
                            watermark_cue(s->watermark, now)};
    }
    if (l.practice) {
        f.practice = CueSource{guard_holds(l.practice->guard), std::nullopt};
        f.practice_node = std::string(l.practice->node.str());
    }
    f.current_node = std::string(app.game.session.current.str());
    f.lesson_view = shell.activity.replaced_main && shell.activity.lesson_open;
    // A local video's guard is not asked, since only a catalog ticket depends on a viewing
    // session. Without both a board and a ticket there is no view source at all.
    if (l.board && l.player_request)
        f.view = CueSource{!l.player_request->catalog || guard_holds(l.player_request->guard),
                           watermark_cue(l.video_watermark, now)};
    return f;
}

LessonSessionFacts lesson_session_facts(App& app) {
    LessonSessionFacts s;
    const LessonShellState& l = app.lesson;
    if (!l.board) return s;
    const app::LessonBoard& b = *l.board;
    s.current_node = b.view.node_id;
    // If a node id came twice, emplace would keep the position of the first.
    for (const lesson::LessonTreeNode& n : b.bundle.nodes) s.node_positions.emplace(n.node_id, n.fen);
    // The moves are the list's entries, each under the part it is played in.
    for (const lesson::TimelineEvent& e : b.bundle.events) {
        // Sections and moves go into one list in the bundle's order; other event kinds are left
        // out.
        if (e.kind == lesson::TimelineEventKind::Section)
            s.events.push_back({4, e.section_id, e.label, e.title, e.title, e.t_start_ms});
        else if (e.kind == lesson::TimelineEventKind::Move)
            s.events.push_back({0, e.node_id, {}, {}, {}, e.t_start_ms});
    }
    for (const auto& [node, text] : b.move_texts) s.chapter_titles.emplace(node, text);
    const screens::LessonWorkspaceView v = lesson_workspace_view(app);
    s.position_ms = v.position_ms;
    // The title pair is set only while a section is current, so its absence means no section
    // title, not an empty one.
    if (v.section_title) s.title = std::pair(l.title, *v.section_title);
    return s;
}

PlayerViewFacts player_view_facts(App& app) {
    PlayerViewFacts a;
    a.owner_first = app.host.owner_id;
    a.owner_second = app.host.service_id;
    const LessonShellState& l = app.lesson;
    // A running scene session wins over a video ticket, and the guard deadline is filled in for
    // the scene alone.
    if (const accounthost::SceneSession* s = accounthost::running_scene_session(app.host)) {
        a.scene_running = true;
        a.further = s->item_id;
        const content::Instant now = content::monotonic_now();
        if (const auto at = content::session_guard_deadline(watermark_clock(s->watermark), now, true))
            a.scene_guard_deadline = on_loop_clock(*at);
    } else if (l.player_request) {
        a.further = l.player_request->item_id;
    }
    a.playing = lesson_workspace_view(app).playing;
    a.settings = app.settings;
    return a;
}

BoardCue lesson_board_cue(App& app, const UiShell& shell, std::string_view node) {
    return lesson_board_cue_for_node(lesson_cue_facts(app, shell), node, LessonClock::now());
}

std::optional<LessonPlayerView> current_lesson_player_view(App& app, const UiShell& shell) {
    if (!app.lesson.board) return std::nullopt;
    // The callback gathers the cue facts again for a node it is asked about, so it must not
    // outlive this call: it holds references to app and shell.
    return lesson_player_view(lesson_session_facts(app), player_view_facts(app),
                              [&](std::string_view node) { return lesson_board_cue(app, shell, node); });
}

accounthost::PlayerLessonView player_lesson_view(const LessonPlayerView& v) {
    accounthost::PlayerLessonView out;
    out.title_line = v.title_line;
    for (const ChapterEntry& c : v.chapters) out.chapters.push_back({c.label, c.heading, c.start_ms, c.current});
    out.section_marks = v.section_marks;
    out.red_to_move = v.red_to_move;
    out.playing = v.playing;
    out.board_style = v.board_style;
    out.piece_style = v.piece_style;
    return out;
}

void send_lesson_player_view(App& app, const UiShell& shell) {
    if (!app.host.player) return;
    const std::optional<LessonPlayerView> v = current_lesson_player_view(app, shell);
    // Without a lesson board the player receives an empty view, which clears what it was given
    // before.
    app.host.player->set_lesson_view(v ? std::optional(player_lesson_view(*v)) : std::nullopt);
}

std::optional<LessonClock::time_point> lesson_cue_deadline(App& app, const UiShell& shell) {
    if (!app.record_wiring || !app.record_wiring->view.state || !app.lesson.board) return std::nullopt;
    const record::Session& shown = app.record_wiring->view.state->session;
    return lesson_board_cue(app, shell, shown.current.str()).deadline;
}

}  // namespace velqa::shell
