// The program's lesson player: the native player on libmpv in its own window, installed as
// the account host's player once the main window exists, with the services a video lesson's
// opening needs (the notes owner; the account's preparer, storing and inspect). Its events
// and its per-pass drawing come from the program's event loop; mpv's threads wake the loop
// with an event of its own, which draws the player's window only.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "velqa-shell-desktop/platform/shell_event.hpp"

union SDL_Event;

namespace velqa::ui {
class Context;
}

namespace velqa::shell {

struct App;

// The lesson services at start (no window needed), the study session's lesson preparer with them.
void install_lesson_services(App& app);
// The account as it is now, for a study preparation that may start with the next study call.
void publish_study_prepare_context(App& app);
// The player's web links (a free video's embed address) through the program's link opener
// (`open_outside_link` unless `open` is given); its refusal or failed start is the notice.
using LinkOpener = std::function<std::expected<void, std::string>(std::string_view link)>;
std::function<void(const std::string&)> player_link_opener(std::optional<std::string>& notice, LinkOpener open = {});
// After the window opened: the player, drawing with the main window's GL context restored after.
void install_lesson_player(App& app);
// Before the window goes: the player's window and video.
void drop_lesson_player(App& app);
// True when the event was the player's (its window's, or its wake-up).
bool lesson_player_event(App& app, const SDL_Event& event);
// Once a pass of the loop: the player's window drawn.
void lesson_player_pass(App& app);
// The embedded player's newest picture, before the interface pass; then its view, inside it.
void lesson_player_render_embedded(App& app);
void lesson_player_paint_embedded(App& app, ui::Context& ctx);
// When the player needs a pass next (its watermark's move, its next picture).
std::optional<Instant> lesson_player_deadline(const App& app);

}  // namespace velqa::shell
