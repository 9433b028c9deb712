// The one place where the screens' requests change the game, the engine, the
// pages and the stores: handle_ui_action runs one UiAction on the main thread.
// Beside it live the operations it shares with the frame loop: a new game, the
// saved game, the practice boards and the boards lent to other screens.
//
// The shell's own state for this (the home page state, the dispatcher's flags,
// the practice bookkeeping) is UiShell, kept next to App. The library, record
// and set-up screens, account, lessons and store are reached through
// UiServices, which the program fills and tests fill with doubles.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velqa-engine/threads.hpp"
#include "velqa-screens/common/actions.hpp"
#include "velqa-screens/home/home.hpp"
#include "velqa-shell-desktop/learn/store_requests.hpp"
#include "velqa-shell-desktop/play/session_switch.hpp"
#include "velqa-shell-desktop/startup/app.hpp"

namespace velqa::shell {

inline constexpr std::string_view kNoSavedGame = "Chưa có ván lưu";
inline constexpr std::string_view kGameSaved = "Đã lưu ván";
inline constexpr std::string_view kNewGameErrorPrefix = "Không bắt đầu được ván: ";
inline constexpr std::string_view kInvalidGameSettings = "Thiết lập ván không hợp lệ";
inline constexpr std::string_view kSessionSaveErrorPrefix = "Không lưu được ván: ";
inline constexpr std::string_view kResumeErrorPrefix = "Không mở lại được ván: ";
inline constexpr std::string_view kTakeBackErrorPrefix = "Không đi lại được: ";
inline constexpr std::string_view kPracticeGameErrorPrefix = "Không đóng được ván luyện: ";
inline constexpr std::string_view kPracticeBoardErrorPrefix = "Không đóng được bàn luyện: ";
inline constexpr std::string_view kGuestRecreateRefused = "Chưa thể tạo lại tài khoản khách lúc này";
inline constexpr std::string_view kHintsKey = "learn.hints";
inline constexpr std::string_view kVideosKey = "learn.videos";

// What a store request gives back: a further action, run at once, and a notice.
struct StoreOutcome {
    std::optional<screens::UiAction> next;
    std::optional<std::string> notice;
};

struct UiShell;

// The fracture shard specs of the program's assets; none when they cannot be read.
std::optional<std::vector<world::ShardSpec>> assets_shard_specs();

// Operations of the other subsystems, filled by the program (tests hand in doubles).
// An empty function does nothing (or, where a result is expected, refuses quietly).
struct UiServices {
    std::function<std::expected<void, std::string>(App&)> save_game_to_library;
    std::function<void(App&, UiShell&, const record::SessionSettings&)> open_setup_to_play;
    std::function<void(App&, UiShell&)> open_empty_record;  // a new empty record in edit mode
    std::function<void(App&, UiShell&)> open_library_screen;
    std::function<void(App&, UiShell&)> open_opening_trees;  // the tree view's own reset
    std::function<std::expected<void, std::string>(std::string_view)> open_link;
    // The account operations by tag; false when the operation refused (tag 22 shows a notice).
    std::function<bool(App&, const ui::AccountAction&)> account;
    std::function<StoreOutcome(App&, UiShell&, const screens::StoreAction&)> store;
    // The lesson references of the current node as move texts.
    std::function<std::vector<std::string>(App&)> lesson_references;
    std::function<void(App&, UiShell&, const screens::LearnAction&)> open_review_card;
    std::function<void(App&, const std::string& item_id, std::uint32_t start)> open_lesson_at_position;
    std::function<void(App&, UiShell&)> restore_personal_session;
    std::function<void(App&, UiShell&)> leave_activity;
    std::function<void(App&, UiShell&)> close_review_session;  // saves and closes a card review
    std::function<void(App&, UiShell&)> start_game_review;
    std::function<void(App&, UiShell&, std::uint32_t)> review_jump;
    std::function<void(App&, UiShell&)> review_reset;
    std::function<void(App&, std::uint8_t)> choose_external_network;
    std::function<std::optional<std::string>(App&)> retry_scene;  // the scene's error text
    // The shard specs of the assets directory; none when they cannot be read.
    std::function<std::optional<std::vector<world::ShardSpec>>()> shard_specs = assets_shard_specs;
    // Writes session.json (save_game_session through App's writer when empty).
    std::function<std::expected<void, std::string>(App&, std::uint8_t flag)> write_session;
    // Replays a session into a settled world.
    std::function<std::expected<world::BoardWorld, std::string>(const record::Session&)> replay;
    std::function<SettingsClock::time_point()> now = [] { return SettingsClock::now(); };
    std::function<void(std::string_view)> log;  // none: standard output
};

// What a practice board needs to give the personal game back.
struct ActivityReturn {
    std::optional<record::NodeId> node;
    std::unique_ptr<Game> game_copy;
};

struct UiShell {
    screens::HomeState home;
    UiServices services;
    StoreRequests store_requests;  // the catalog's wait
    engine::SystemInfo system;

    bool opening_tree_mode = false;
    bool record_return = false;
    bool sheet_paused = false;
    bool review_view_open = false;
    bool review_session_open = false;  // a lesson's card review is being worked through
    bool review_hint_used = false;
    std::uint8_t hint_stage = 0;         // learning mode: 0, 1 (hint shown) or 2
    std::optional<std::string> hint_line;  // the line (learning mode's panel key) the stage belongs to
    std::uint32_t saved_ply = 0;         // the world's move count at the last session.json write

    // The frame loop's record of the shown position.
    std::vector<core::Piece> recorded_pieces;
    std::uint32_t recorded_ply = 0;
    std::uint8_t move_request_kind = 0;
    bool finished_game_saved = false;

    // Practice boards.
    ActivityReturn activity_return;
    std::optional<std::string> practice_marker, spare_marker, record_return_node;
    bool lesson_pending_item = false;
    bool lesson_board_flags = false;
    bool practice_running = false;
    bool activity_active = false;
    bool board_lent = false;
    // The interface's one-shot request to leave the practice board (a practice from a lesson
    // was left); the next interface pass closes it.
    bool leave_practice_board = false;
    bool lesson_view_open = false;
    bool lesson_sheet_open = false;
    std::optional<screens::LearnAction> pending_segment;
    ActivityState activity;  // a lesson, practice or review standing in for the main game
};

void handle_ui_action(App& app, UiShell& shell, const screens::UiAction& action);

// Replaces the game by a fresh one from `settings`; failures go to app.notice.
void start_new_game(App& app, UiShell& shell, record::SessionSettings settings);
// Marks the settings changed and writes them when due (the one writer of settings_file.hpp).
void mark_app_settings_changed(App& app, UiShell& shell);
void save_app_settings(App& app, UiShell& shell, bool force);

// Pauses and saves a running game before the play screen is left.
void leave_play_screen(App& app, UiShell& shell);
void save_session_now(App& app, UiShell& shell);
void resume_saved_game(App& app, UiShell& shell);
void show_play_screen_now(UiShell& shell);

// Practice boards and lent boards.
std::expected<world::BoardWorld, std::string> open_practice_board_at_node(App& app, UiShell& shell,
                                                                          record::Session practice, bool remember);
// The personal game's world, nothing (the game stays), or the error text.
std::expected<std::optional<world::BoardWorld>, std::string> switch_session_to_record_node(App& app, UiShell& shell);
void close_practice_game(App& app, UiShell& shell);
void close_practice_board(App& app, UiShell& shell);
// The interface pass's step for the one-shot request: cleared, and the practice board closed.
void leave_practice_board_when_asked(App& app, UiShell& shell);
void return_board_from_library(App& app, UiShell& shell);

}  // namespace velqa::shell
