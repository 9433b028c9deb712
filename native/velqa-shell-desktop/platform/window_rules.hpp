// The window's pure rules: its size, the device's texture limit, what counts
// as a click, which square a board point names, when a timed redraw is due and
// when the one-line notice expires. Kept apart from SDL and the GPU so tables
// can check them at their boundaries.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velqa-core/rules.hpp"
#include "velqa-shell-desktop/startup/capture_settings.hpp"

namespace velqa::world {
struct BoardWorld;
struct SoundRecipe;
}  // namespace velqa::world

namespace velqa::record {
struct SessionSettings;
}

namespace velqa::shell {

inline constexpr std::string_view kWindowTitle = "Tarsu — bàn 3D ngọc-thạch";
inline constexpr std::array<std::uint32_t, 2> kWindowSize{1280, 800};
inline constexpr std::array<std::uint32_t, 2> kReviewCaptureSize{1440, 900};
inline constexpr std::array<std::uint32_t, 2> kWindowMinSize{900, 600};

// 1440×900 when capture mode is on and a listed route's name begins with
// "review", else 1280×800 (logical points).
std::array<std::uint32_t, 2> window_inner_size(const CaptureSettings& capture);

inline constexpr std::uint32_t kTexture2dFloor = 2048, kTexture2dCeiling = 8192;
// The 2D texture limit asked of the device: the adapter's own clamped to
// 2048…8192. An adapter below the floor cannot give it: "device: {}".
std::expected<std::uint32_t, std::string> device_texture_limit(std::uint32_t adapter_max);

// The one interface-visible pointer tolerance: a press and a release this far
// apart (physical pixels) still make a click.
inline constexpr double kClickSlopPx = 5.0 + 1.0 / double(1u << 22);
bool is_click(std::array<double, 2> press, std::array<double, 2> release);

// The square under a board-plane point: file = x / 0.06 + 4, rank = z / 0.06 +
// 4.5, each to the nearest integer with halves away from zero; none off the board.
std::optional<std::array<int, 2>> board_square_of_point(float x, float z);

// The height of a standing piece's top face above the board plane.
float board_piece_top_height();
// The height of a set-up tray piece's top face above the board plane (below it: the trays
// lie lower than the board).
float tray_piece_top_height();
// The square a click picks, the same for every board: a piece whose top face the ray
// meets (`top`, the ray at the top face's height) before the board plane, else the
// square under the board-plane point (`plane`).
std::optional<std::array<int, 2>> pick_board_square(std::optional<std::array<float, 2>> top,
                                                    std::optional<std::array<float, 2>> plane,
                                                    std::span<const core::Piece> pieces);

// Day number of a review grade: days begin at 00:00 UTC+7.
std::int64_t review_day_number(std::int64_t unix_seconds);

// "Không nhận loại file này: {path} (nhận .tsb .tsm …)".
std::string refused_drop_notice(const std::filesystem::path& path);

// The longest step of the world's timed animations in one frame (seconds): up to it they follow
// real time however slowly frames come.
inline constexpr double kLongestFrameStep = 1.0;

// The launch intro is still skippable (present and younger than 4.92 s).
inline constexpr float kIntroSkipWindowS = 4.92f;
bool intro_skippable(const world::BoardWorld& world);
// Where the launch intro stands at the first full frame after `loading_s` seconds of the loading
// card: that far into its opening, at most up to its beat (kLaunchHoldAt), so the menu is whole
// about as soon after the launch as the intro is long.
double intro_clock_after_loading(double loading_s);

// How much of the side-panel camera offset applies at intro time t (seconds):
// none until 3.9 s of the intro's own time (which holds 0.12 s at 2.2 s), all
// of it from 4.8 s, smoothstepped between.
double intro_offset_blend(double t);

// While an import or a library job runs, its work advances at least this often: in frames
// while the window draws, without them while it is in the background.
inline constexpr std::chrono::milliseconds kJobStep{50};

// The wait until the next timed redraw; none sleeps until an event.
std::optional<std::chrono::nanoseconds> redraw_wait(bool animating, bool slow,
                                                    std::optional<std::chrono::nanoseconds> requested,
                                                    bool one_second_cap, bool fifty_ms_cap);

// A running clock with `left_s` seconds left, shown to the nearest second: the wait until the
// shown second changes or the flag falls, never more than 1 s (and a hair past the moment, so the
// frame that comes finds it passed).
std::chrono::nanoseconds clock_tick_wait(double left_s);

// A notice shown as a dialog stays until the person closes it; as a toast it is shown for 5 s
// from the frame it first appeared in, a held one (an import's counts) 15 s.
inline constexpr std::chrono::milliseconds kNoticeLife{5000};
inline constexpr std::chrono::milliseconds kHeldNoticeLife{15000};
std::optional<std::chrono::milliseconds> notice_life(bool held, bool in_dialog);
bool notice_expired(std::chrono::steady_clock::time_point since, std::chrono::steady_clock::time_point now,
                    std::chrono::milliseconds life = kNoticeLife);

// What capture mode does on frame c (from 1) of an entry: its navigation on the first frame
// (and every 30th while a lesson entry's lesson is not ready and was not asked for), its
// screenshot at frame 90 (a review entry once its review has a board, a lesson entry once
// the lesson shows from frame 240 on, or at frame 3600 regardless), else nothing.
enum class CaptureAct : std::uint8_t { Wait, Navigate, Shoot };
struct CaptureFrameFacts {
    bool review_pending = false;  // a game review runs and has no board yet
    bool lesson_ready = false;    // the lesson view and the embedded player are both shown
    bool lesson_requested = false;
};
bool is_lesson_capture(std::string_view name);
CaptureAct capture_act(std::string_view name, std::uint32_t c, const CaptureFrameFacts& facts);

// TARSU_PERF_LEVEL as a quality tier 0..3; none when unset or not a number.
std::optional<std::uint8_t> perf_level_tier(const std::optional<std::string>& text);

// Wooden pieces: boxwood, or classic or wood while no cream, moss or imperial set is chosen.
bool wooden_piece_set(const record::SessionSettings& settings);
// A cue as wooden pieces sound: duller and lower. Recorded layers soften only in a cue
// without sub-layers.
void soften_for_wood(world::SoundRecipe& cue);

}  // namespace velqa::shell
