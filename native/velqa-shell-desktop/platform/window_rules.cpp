/*
 * Turns points, times, frame counts and settings into the window's decisions, each answered from
 * the arguments and constants alone. No state is kept between calls, so the caller holds the
 * clocks and frame counters and passes their values in. Picking builds on board_square_of_point,
 * which maps a point to a square, and capture_act sorts entries by name before it looks at the
 * frame number. Only soften_for_wood writes to its argument; the rest return a value, with an
 * empty optional where there is no answer.
 */
#include "velqa-shell-desktop/platform/window_rules.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>

#include "velqa-record/session_settings.hpp"
#include "velqa-shell-desktop/startup/entry.hpp"
#include "velqa-shell-desktop/library/import_paths.hpp"
#include "velqa-world/launch_cinematic.hpp"
#include "velqa-world/setup_board.hpp"
#include "velqa-world/sound_recipes.hpp"
#include "velqa-world/tray_physics.hpp"
#include "velqa-world/world.hpp"

namespace velqa::shell {

std::array<std::uint32_t, 2> window_inner_size(const CaptureSettings& capture) {
    if (capture.capture_dir && routes_want_review_size(capture.capture_screens)) return kReviewCaptureSize;
    return kWindowSize;
}

std::expected<std::uint32_t, std::string> device_texture_limit(std::uint32_t adapter_max) {
    const std::uint32_t wanted = std::clamp(adapter_max, kTexture2dFloor, kTexture2dCeiling);
    // The clamp can exceed the adapter only by lifting it to the floor: 1024 becomes 2048 and is
    // refused, while 16384 comes down to 8192 and passes.
    if (wanted > adapter_max)
        return std::unexpected(
            fmt::format("device: giới hạn max_texture_dimension_2d {} vượt quá adapter ({})", wanted, adapter_max));
    return wanted;
}

bool is_click(std::array<double, 2> press, std::array<double, 2> release) {
    return std::hypot(release[0] - press[0], release[1] - press[1]) <= kClickSlopPx;
}

std::optional<std::array<int, 2>> board_square_of_point(float x, float z) {
    const float f = std::round(x / 0.06f + 4.0f), r = std::round(z / 0.06f + 4.5f);
    // Tested as a negated "in range" so that NaN also fails, and before the casts to int. For x =
    // 0.07, z = 0 the sums are about 5.17 and 4.5, giving file 5, rank 5.
    if (!(f >= 0.0f && f <= 8.0f && r >= 0.0f && r <= 9.0f)) return std::nullopt;
    return std::array<int, 2>{int(f), int(r)};
}

float board_piece_top_height() { return 2.0f * world::kPieceHalfHeight; }

float tray_piece_top_height() {
    // The tray spot's height is first made relative to the board top, then the piece's full height
    // is added, so the result compares directly with board_piece_top_height.
    return float(world::setup_tray_spot({}, 0).y) - world::kBoardTop + 2.0f * world::kPieceHalfHeight;
}

std::optional<std::array<int, 2>> pick_board_square(std::optional<std::array<float, 2>> top,
                                                    std::optional<std::array<float, 2>> plane,
                                                    std::span<const core::Piece> pieces) {
    if (top)
        if (const auto square = board_square_of_point((*top)[0], (*top)[1])) {
            // Distance from the square's centre, the inverse of the mapping in
            // board_square_of_point. The rounded square is wider than the round top face, so a hit
            // near its corner must not count as the piece.
            const float dx = (*top)[0] - (float((*square)[0]) - 4.0f) * 0.06f;
            const float dz = (*top)[1] - (float((*square)[1]) - 4.5f) * 0.06f;
            const bool occupied = std::ranges::any_of(pieces, [&](const core::Piece& p) {
                return p.file == (*square)[0] && p.rank == (*square)[1];
            });
            if (occupied && std::hypot(dx, dz) <= world::kPieceRadius) return square;
        }
    // Reached when the top point is absent, off the board, over an empty square or outside the
    // piece's disc; the plane point then decides alone.
    if (!plane) return std::nullopt;
    return board_square_of_point((*plane)[0], (*plane)[1]);
}

std::int64_t review_day_number(std::int64_t unix_seconds) {
    // Seven hours are added before dividing, so 61,200 (17:00 UTC) becomes 86,400 and starts day
    // 1. Times before 1970 count as 0.
    const std::int64_t s = std::max<std::int64_t>(unix_seconds, 0) + 25'200;
    return s / 86'400;
}

std::string refused_drop_notice(const std::filesystem::path& path) {
    return fmt::format("Không nhận loại file này: {} (nhận .{})", path.string(), import_extensions_joined());
}

bool intro_skippable(const world::BoardWorld& world) {
    return world.launch_cine && world.launch_cine->clock < world::kLaunchEnd;
}

double intro_offset_blend(double t) {
    // Between 2.2 and 2.32 s the intro's time stands still, and afterwards it runs 0.12 s behind
    // t. The blend therefore runs from t = 4.02 to 4.92; at 4.47, held is 4.35, u is 0.5 and the
    // result 0.5.
    const double held = t <= 2.2 ? t : t - std::min(t - 2.2, 0.12);
    const double u = std::clamp((held - 3.9) / 0.9, 0.0, 1.0);
    return u * u * (3.0 - 2.0 * u);
}

std::optional<std::chrono::nanoseconds> redraw_wait(bool animating, bool slow,
                                                    std::optional<std::chrono::nanoseconds> requested,
                                                    bool one_second_cap, bool fifty_ms_cap) {
    using namespace std::chrono;
    // Animation sets the pace by itself, about 30 or 60 frames a second; the request and both caps
    // are ignored.
    if (animating) return nanoseconds(slow ? 33'333'333 : 16'666'667);
    std::optional<nanoseconds> w = requested;
    // The largest duration means no request, so it must become empty before the caps are applied.
    // Each cap then shortens a longer wait or supplies one where there was none.
    if (w && *w == nanoseconds::max()) w.reset();
    if (one_second_cap) w = w ? std::min<nanoseconds>(*w, seconds(1)) : nanoseconds(seconds(1));
    if (fifty_ms_cap && (!w || *w > kJobStep)) w = kJobStep;
    return w;
}

std::chrono::nanoseconds clock_tick_wait(double left_s) {
    using namespace std::chrono;
    constexpr nanoseconds kPast = milliseconds(1);
    // The negated test sends NaN here too, along with a clock already at zero.
    if (!(left_s > 0.0)) return kPast;
    // With 10.3 s left the screen shows 10 until 9.5, so the wait is 0.8 s. With 0.3 s left the
    // same sum gives 0.8 again, and the min with left_s brings it down to the flag's fall.
    double next = left_s - (std::floor(left_s + 0.5) - 0.5);  // until the rounded value drops
    next = std::min({next, left_s, 1.0});
    return duration_cast<nanoseconds>(duration<double>(next)) + kPast;
}

std::optional<std::chrono::milliseconds> notice_life(bool held, bool in_dialog) {
    // A dialog gone by its time would leave a click meant for its "Đóng" to what lay under it.
    if (in_dialog) return std::nullopt;
    return held ? kHeldNoticeLife : kNoticeLife;
}

double intro_clock_after_loading(double loading_s) {
    // NaN and infinity start the intro from 0, since clamp would pass NaN through.
    return std::isfinite(loading_s) ? std::clamp(loading_s, 0.0, world::kLaunchHoldAt) : 0.0;
}

bool notice_expired(std::chrono::steady_clock::time_point since, std::chrono::steady_clock::time_point now,
                    std::chrono::milliseconds life) {
    return now - since > life;
}

bool is_lesson_capture(std::string_view name) {
    return name == "lesson" || name == "lesson-seek" || name == "lesson-back";
}

CaptureAct capture_act(std::string_view name, std::uint32_t c, const CaptureFrameFacts& facts) {
    if (c == 1) return CaptureAct::Navigate;
    // A review has no frame limit: while its board is pending it waits, however high c climbs.
    if (name.starts_with("review")) return !facts.review_pending && c >= 90 ? CaptureAct::Shoot : CaptureAct::Wait;
    if (is_lesson_capture(name)) {
        if (c >= 3600 || (c >= 240 && facts.lesson_ready)) return CaptureAct::Shoot;
        return c % 30 == 0 && !facts.lesson_requested ? CaptureAct::Navigate : CaptureAct::Wait;
    }
    // Equality, not a minimum: Shoot comes back for this one frame, so a caller that skips frame
    // 90 gets no screenshot.
    return c == 90 ? CaptureAct::Shoot : CaptureAct::Wait;
}

std::optional<std::uint8_t> perf_level_tier(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto level = parse_perf_level(*text);
    if (!level) return std::nullopt;
    return std::min<std::uint8_t>(*level, 3);
}

bool wooden_piece_set(const record::SessionSettings& s) {
    if (s.boxwood_pieces) return true;
    return (s.classic_pieces || s.wood_pieces) && !s.cream_pieces && !s.moss_pieces && !s.imperial_pieces;
}

// Scales the cue in place, so a second call on the same cue would soften it twice; a 1000 Hz
// partial drops to 420 Hz, then to about 176 Hz.
void soften_for_wood(world::SoundRecipe& cue) {
    if (cue.sub_layers.empty()) {
        for (world::SoundSampleLayer& l : cue.layers) {
            if (l.sample >= 5) continue;
            l.gain *= 0.75f;
            l.rate *= 0.9f;
        }
    }
    for (world::SoundPartial& p : cue.partials) {
        p.frequency *= 0.42f;
        p.amplitude *= 0.55f;
        p.length *= p.triangle ? 0.8f * 0.25f : 0.8f;
    }
    for (world::SoundNoiseBand& n : cue.noise_bands) {
        n.length *= 0.65f;
        n.amplitude *= 0.8f;
        n.cutoff *= 0.32f;
    }
}

}  // namespace velqa::shell
