// The record screen borrows the 3D board: opening it on a library record, on a new empty
// record, or in set-up mode for a new game sets the personal game's world aside (once, in
// `stashed_world`) and keeps the board in step with the record's current node: one move
// forward (or a move and its reply) animates, anything else rebuilds the board. Leaving the
// screen gives the personal world back. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velqa-record/session.hpp"
#include "velqa-shell-desktop/record/kifu_actions.hpp"
#include "velqa-shell-desktop/record/record_edit.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-world/board_steps.hpp"

namespace velqa::shell {

inline constexpr std::string_view kSetupToPlayStatus = "Xếp thế để chơi: kéo quân vào bàn hoặc Dán FEN, rồi bấm Xong.";

// The record screen's slot in the shell: open while `state` is present.
struct RecordView {
    std::unique_ptr<RecordScreenState> state;
    std::optional<record::SessionSettings> setup_request;  // the new game's settings while setting up to play
    world::BoardStepQueue steps;                           // the board's queued steps towards the record
    bool from_library = false;                             // opened over the library, which its back returns to
};

// A library record (key not empty) or a new empty record "Ván của tôi". A record that does
// not open leaves everything as it was, its error in app.notice.
void open_record_view(App& app, UiShell& shell, RecordView& view, RecordLibrary& library, std::string_view key,
                      bool editing);
// The record screen on a game of its own (a lesson's), read only.
void open_record_view_on_game(App& app, UiShell& shell, RecordView& view, record::Session game);
// The record screen in set-up mode for a new game; the settings are kept for the new-game page.
void open_setup_to_play(App& app, UiShell& shell, RecordView& view, RecordLibrary& library,
                        const record::SessionSettings& settings);
// The board at the record's current node; none when the screen is closed or the node does
// not replay (its error in app.notice).
std::optional<world::BoardStepResult> sync_board_world_to_game(App& app, UiShell& shell, RecordView& view);
// The personal game's node to come back to, when no board is lent and it is the remembered one.
std::optional<std::string> current_return_node(const App& app, const UiShell& shell);
// The record screen's part of leaving the activity: the screen closes, the personal world returns.
void leave_record_view(App& app, RecordView& view);
// The screen's own leaving (its back, or leaving after the question): as above, and a record
// opened over the library goes back to it, where the person was; any other goes to the menu.
void close_record_view(App& app, UiShell& shell, RecordView& view);

// A deep copy of a game session (record tree, settings, clocks, library key, history).
record::Session clone_game_session(const record::Session& session);

// A set-up for a new game that ended (done or cancelled) gives the new-game page its
// settings back, with the set-up position as their start FEN when it was completed, and
// closes the screen.
void finish_setup_to_play(App& app, UiShell& shell, RecordView& view, bool completed);

// One record action on the open screen (handle_kifu_action, then the end of a set-up for a
// new game); false when it failed.
bool apply_record_view_action(App& app, UiShell& shell, RecordView& view, RecordLibrary& library,
                              KifuServices& services, const screens::KifuAction& action);
// The frame's record actions on the open screen: handle_kifu_action in order (a failed save
// drops the rest), then the end of a set-up for a new game. Returns how many ran.
std::size_t apply_record_view_actions(App& app, UiShell& shell, RecordView& view, RecordLibrary& library,
                                      KifuServices& services, const std::vector<screens::KifuAction>& actions);

// The action handler's services over the application: the board follows the record, leaving
// closes the screen, a save clears the opening-book move cache, the clipboard is the system's.
KifuServices record_view_services(App& app, UiShell& shell, RecordView& view);

}  // namespace velqa::shell
