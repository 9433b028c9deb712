// The play screen's one current game, put aside by lessons, practice boards and reviews:
// installing a session as the current game and bringing the saved main game back.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velqa-record/session.hpp"
#include "velqa-world/world.hpp"

namespace velqa::shell {

struct App;
struct Game;
struct UiShell;

inline constexpr std::string_view kInvalidSessionSettings = "Thiết lập ván không hợp lệ";

// Who the installed session belongs to: a lesson or practice activity plays at level 20;
// the user's own game keeps the level of the user's settings.
enum class SessionOwner : std::uint8_t { Activity, Personal };

// A clock of 0, 10, 20 or 30 minutes and a volume of at most 100.
bool session_settings_valid(const record::SessionSettings& s);

// Replays a session into a world (empty: world_from_session_replay).
using SessionReplayFn = std::function<std::expected<world::BoardWorld, std::string>(const record::Session&)>;

// Installs `session` as the current game and returns its world; the caller makes it the
// board world. Refused settings or a failed replay change nothing.
std::expected<world::BoardWorld, std::string> restore_game_session(Game& game, record::Session session,
                                                                   SessionOwner owner,
                                                                   const SessionReplayFn& replay = {});
// A copy of the saved main game becomes the current game (the saved slot keeps it), its
// world settled; nothing without a saved game; a failed replay changes nothing.
std::expected<std::optional<world::BoardWorld>, std::string> take_game_session(Game& game,
                                                                               const SessionReplayFn& replay = {});
// The game "Tiếp tục ván" continues, or null: the user's own game on the board once it has a
// move and no result (session.json holds it), else the saved game read at start-up.
const record::Session* game_to_continue(const Game& game, const world::BoardWorld& world);

inline constexpr std::string_view kPersonalRestoreErrorPrefix = "Không khôi phục được phiên cá nhân: ";

// What a lesson, practice or review keeps while it stands in for the main game.
struct ActivityState {
    bool replaced_main = false;  // the activity flag
    bool retain = false;         // the record screen's view data goes to the play screen
    bool lesson_open = false;
    std::uint32_t lesson_clock_ms = 0;
    std::optional<world::BoardWorld> saved_main_world;
    std::optional<std::string> notice, title;
    bool library_changed = false;  // the activity changed the library: its view must refresh
    std::vector<std::string> library_pending;
    bool practice_context = false;  // a lesson-practice context
    // A lesson or practice put the personal game aside: only then is there one to bring back.
    bool personal_set_aside = false;
    std::vector<std::string> practice_messages;
    std::optional<record::NodeId> practice_origin;
    bool learn_overlay[2] = {false, false};
    // The running game review, if any.
    bool review_open = false, review_started = false, review_finished = false;
};

// What belongs to the lesson playback, the account host, the library view and the review;
// an empty slot does nothing.
struct ActivityCalls {
    std::function<void(App&)> release_lesson;  // overlay, board style, scene session and its handles
    std::function<void(App&)> lesson_view_ended;
    std::function<void(App&)> close_active_lesson;
    std::function<void(App&)> keep_record_view_data;  // into the play screen's slot
    std::function<void(App&)> drop_record_screen;
    std::function<void(App&, bool must_refresh)> library_view_refresh;
    std::function<void(App&)> drop_library_game_list;  // and, with no search open, its query
    std::function<void(App&)> close_review;
    std::function<void(App&)> reset_study_session;
    std::function<void(App&)> drop_learn_events;
    // session.json with the world's pause flag; an error text on failure.
    std::function<std::expected<void, std::string>(App&)> write_session;
    std::function<void(App&, UiShell&)> close_practice_game;
    std::function<std::expected<std::optional<world::BoardWorld>, std::string>(App&, UiShell&)> switch_to_record_node;
};

// Ends a running review (marked finished when started), then writes session.json paused when
// the game is unfinished and has a move.
void finish_review_and_save(App& app, ActivityState& activity, const ActivityCalls& calls);
// Tears the activity down, drops the record screen, puts the main world back and has the
// library list read again, in that order.
void app_leave_activity(App& app, UiShell& shell, ActivityState& activity, const ActivityCalls& calls);
// After a lesson or practice that put the personal game aside: the practice origin's node,
// else the saved main game, else a fresh game from the user's settings (at the user's level).
// Without one set aside the current game stays (the dispatcher runs this before every page
// change).
void restore_personal_session(App& app, UiShell& shell, ActivityState& activity, const ActivityCalls& calls);

}  // namespace velqa::shell
