/*
 * Brings the native player in line with the lesson state once per call: queued commands first,
 * then visibility, then opening or moving. The commands come first because they can change the tab
 * or end the lesson, which the later steps read.
 */
#include "velqa-shell-desktop/lesson/embedded_player.hpp"

namespace velqa::shell {

void sync_embedded_player(LessonShellState& lesson, screens::LessonWorkspaceState* ws, bool scene_running,
                          bool covered, accounthost::LessonPlayer& player, EmbeddedPlayerCalls& calls) {
    if (scene_running) return;
    std::vector<std::uint32_t> commands;
    if (calls.take_commands) commands = calls.take_commands();
    for (const std::uint32_t code : commands) {
        // A back command can end the lesson; the commands queued after it are then dropped.
        if (!lesson.lesson_active) break;
        if (code == kPlayerBackCommand) {
            if (calls.back) calls.back();
        } else if (code == kPlayerShrinkCommand) {
            if (ws) {
                ws->tab = screens::WorkspaceTab::Lecture;
                ws->fullscreen = false;
            }
            if (calls.request_redraw) calls.request_redraw();
        }
    }
    const bool shown = !covered && !lesson.review_offer && !lesson.notice && lesson.lesson_active && ws && ws->video_area;
    if (!shown) {
        player.set_chrome(false);
        // The empty frame marks the player as hidden, so the hide call is sent once. It also
        // differs from any real frame, so the player is placed again when the area returns.
        if (lesson.embedded_player_open && lesson.embedded_frame) {
            lesson.embedded_frame.reset();
            player.set_embedded_frame(false, {});
        }
        return;
    }
    const bool practice = ws->tab == screens::WorkspaceTab::Practice;
    // The area is this frame's, so the video was drawn.
    player.set_chrome(ws->fullscreen || !practice);
    const ui::Rect& area = *ws->video_area;
    const EmbeddedFrame frame{area.min.x, area.min.y, area.max.x - area.min.x, area.max.y - area.min.y};
    if (lesson.player_request && !lesson.embedded_player_open) {
        const LessonVideoTicket& ticket = *lesson.player_request;
        std::expected<void, std::string> opened;
        // A catalog ticket needs a guard that is present and still current; other tickets skip
        // this check.
        if (ticket.catalog && !(ticket.guard && content::session_guard_current(*ticket.guard)))
            opened = std::unexpected(std::string(kLessonSessionChanged));
        else if (calls.open_player)
            opened = calls.open_player(ticket, frame);
        else
            opened = std::unexpected(std::string(kLessonSessionChanged));
        if (opened) {
            lesson.embedded_player_open = true;
            lesson.embedded_frame = frame;
        } else {
            lesson.notice = opened.error();
            // Dropping the request keeps a failed opening from being tried again on every redraw.
            lesson.player_request.reset();
        }
        return;
    }
    if (!lesson.embedded_player_open) return;
    if (lesson.embedded_frame == frame) return;
    player.set_embedded_frame(true, {frame.x, frame.y, frame.width, frame.height});
    lesson.embedded_frame = frame;
}

}  // namespace velqa::shell
