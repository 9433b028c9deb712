// The native player embedded over the workspace's video area: each redraw it takes the
// commands the player's own buttons queued (back, shrink), opens the player when a lesson
// asks for it, places it over the video area, hides (and so pauses) it when the area is gone
// or covered by a notice or offer, and turns its own controls on or off. Main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velqa-account-host/player.hpp"
#include "velqa-shell-desktop/lesson/lesson_state.hpp"

namespace velqa::shell {

inline constexpr std::string_view kLessonSessionChanged = "Phiên học đã thay đổi.";
inline constexpr std::uint32_t kPlayerBackCommand = 1, kPlayerShrinkCommand = 2;

struct EmbeddedPlayerCalls {
    // The player's queued commands for its current session, taken (none for another session).
    std::function<std::vector<std::uint32_t>()> take_commands;
    std::function<void()> back;            // leave the lesson
    std::function<void()> request_redraw;  // not sooner than 1/60 s after the last frame
    // Opens the player embedded at the frame; the failure's text for the learner.
    std::function<std::expected<void, std::string>(const LessonVideoTicket&, const EmbeddedFrame&)> open_player;
};

// `workspace` is the record screen's lesson workspace state, null when the record screen is
// not shown; its video area is this frame's. `covered`: the window shows a review offer over
// it. Nothing happens while a scene session runs.
void sync_embedded_player(LessonShellState& lesson, screens::LessonWorkspaceState* workspace, bool scene_running,
                          bool covered, accounthost::LessonPlayer& player, EmbeddedPlayerCalls& calls);

}  // namespace velqa::shell
