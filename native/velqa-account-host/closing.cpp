/*
 * Ends lessons and reports where the viewer stopped. Closing the active lesson ends the scene,
 * cancels a scene still being prepared and then closes the player, whose final position is read
 * from its job ticket before that ticket is ended. An expired session takes the same player close
 * if its item is the one playing, and the item is then listed as expired. The order inside each
 * close matters, since later steps drop what earlier ones read.
 */
#include "velqa-account-host/host.hpp"

#include <algorithm>
#include <utility>

namespace velqa::accounthost {
namespace {

bool viewing_session_valid(const PlayerSession& s, content::Instant now) {
    // An inactive state ends the session whatever its deadline; without a deadline, only that
    // state can end it. The deadline itself already counts as expired.
    if (!s.state || !s.state->active.load(std::memory_order_acquire)) return false;
    return !s.deadline || now < *s.deadline;
}

// The scene's last position, then its sound, then the session.
void end_scene_session(AccountHost& h, std::uint64_t now_ms) {
    if (h.scene_session) h.scene_session->report_final_position(h.store_view, now_ms);
    h.scene_audio.reset();
    h.scene_session.reset();
}

}  // namespace

void stop_scene_lesson(AccountHost& h) {
    h.scene_board.reset();
    end_scene_session(h, h.clocks.wall_ms());
}

void close_active_lesson(AccountHost& h) {
    end_scene_session(h, h.clocks.wall_ms());
    h.scene_request.reset();
    if (std::optional<ScenePrepare> prepare = std::exchange(h.scene_prepare, std::nullopt)) {
        // Set before the job goes, so its thread sees the cancel before its channel closes.
        if (prepare->cancel) prepare->cancel->store(true, std::memory_order_release);
    }
    app::forget_open_lesson(h.store_view);
    h.open_lesson_id.reset();
    h.lessons.active.reset();
    close_lesson_player(h);
}

std::uint32_t watched_position(const AccountHost& h, std::uint32_t position_ms) {
    // With media refused from 60,000 ms, a reported 61,500 becomes 60,000, so the stretch that was
    // never served is not counted as watched.
    const std::optional<std::uint32_t> gap = h.player_media ? h.player_media->refused_from_ms() : std::nullopt;
    return gap ? std::min(position_ms, *gap) : position_ms;
}

void close_lesson_player(AccountHost& h) {
    h.player_session.reset();
    h.media_server.reset();  // dropping it stops the server
    const std::optional<std::string> item = h.player_item_id;
    std::optional<app::PlayerProgress> report;
    if (h.player_slot && h.player_ticket) report = h.player_slot->read_job_progress(h.player_ticket);
    // Judged before close(), since the report read afterwards may carry a different state.
    const bool playing = report && report->state == 0;
    if (h.player) h.player->close();
    // The player's last report while it closed is not lost.
    if (h.player_slot && h.player_ticket)
        if (auto again = h.player_slot->read_job_progress(h.player_ticket)) report = again;
    // A player that was playing is held to the point where the viewer left: left at 40,000 ms with
    // a last report of 42,000 gives 40,000. The exchange clears the mark even when it is not used.
    if (const std::optional<std::uint32_t> left = std::exchange(h.player_left_at_ms, std::nullopt); left && report && playing)
        report->position_ms = std::min(report->position_ms, *left);
    // Must run before player_media is reset, because the refused position is read from it.
    if (report) report->position_ms = watched_position(h, report->position_ms);
    h.player_media.reset();
    if (report && item && (report->position_ms != 0 || report->duration_ms != 0))
        app::store_view_player_closed(h.store_view, *item, h.clocks.wall_ms(), report->position_ms,
                                      report->duration_ms);
    h.player_status = item ? PlayerStatus{3, report ? report->position_ms : 0, item} : PlayerStatus{};
    if (h.player_slot && h.player_ticket) h.player_slot->end_job_ticket(h.player_ticket);
    h.player_ticket = 0;
    h.player_item_id.reset();
    h.player_commands.clear();
    h.player_board_time.reset();
}

void expire_lesson_session_if_due(AccountHost& h) {
    if (!h.player_session) return;
    const content::Instant now = h.clocks.monotonic();
    if (viewing_session_valid(*h.player_session, now)) return;
    // A copy, because close_lesson_player resets player_session and a reference into it would
    // dangle.
    const std::string item = h.player_session->item_id;
    if (h.player_item_id == item && h.player_session && !viewing_session_valid(*h.player_session, now))
        close_lesson_player(h);
    h.player_session.reset();
    if (std::ranges::find(h.expired_items, item) == h.expired_items.end()) h.expired_items.push_back(item);
}

void watch_lesson_session(AccountHost& h, const content::MediaBinding& binding) {
    const auto* served = std::get_if<content::MediaServedBinding>(&binding);
    if (!served || !served->server || !h.session_notifier) return;
    if (std::optional<content::MediaSessionSnapshot> snapshot = served->server->media_session_state())
        content::bind_session_notifier(*snapshot, h.session_notifier, h.clocks.monotonic());
}

}  // namespace velqa::accounthost
