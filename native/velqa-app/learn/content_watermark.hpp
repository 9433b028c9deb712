// The watermark that names the learner over a playing lesson: the cleaned display name, a
// middle dot and the last six characters of the account identifier. Made once when a lesson
// session opens and tied to that session's guard, so holders stop showing it when the
// session ends. Drawing and moving it belong to the player and the screens.
#pragma once

#include "velqa-content/session_guard.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velqa::app {

// What the watermark reads of the account host's state for an open lesson session; the host
// fills it. A watermark is made only while the guard is current and both flags are set.
struct LessonSessionState {
    content::SessionGuard guard;
    std::optional<std::string> account_id;  // the signed-in account, a canonical Ulid text
    std::shared_ptr<const std::string> display_name;  // null when the account has none
    bool account_ready = false;  // signed in, no account operation running
    bool session_ready = false;  // the lesson session is prepared
};

struct LessonWatermark {
    content::SessionGuard guard;  // a copy of the session's guard
    std::shared_ptr<const std::string> text;
    content::Instant created;  // monotonic, when the text was made
};

inline constexpr std::string_view kDefaultLearnerName = "Người học";

// The watermark text of an account: none unless `account_id` is a canonical upper-case Ulid
// text. A name holding "@" (an e-mail address), or nothing once control and bidirectional
// characters are dropped, cut to 48 characters and its white space collapsed, gives
// "Người học".
std::optional<std::string> watermark_text(const std::optional<std::string>& account_id, const std::string* display_name);

// Runs `make` between two checks that the session is open; none when either check fails, so
// a session that ends meanwhile yields nothing.
std::optional<std::string> made_while_session_open(const LessonSessionState& state,
                                                   const std::function<std::optional<std::string>()>& make);

// The session's watermark, or none when none may be shown. `now` is the monotonic clock,
// read first of all.
std::optional<LessonWatermark> content_watermark_overlay(const LessonSessionState& state,
                                                         content::Instant (*now)() = content::monotonic_now);

inline constexpr std::uint8_t kNoWatermarkCorner = 255;

// What a screen paints: the text, the corner it sits in (0 top left, 1 top right, 2 bottom
// right, 3 bottom left; kNoWatermarkCorner when there is none) and how long until it moves.
struct ContentWatermark {
    std::shared_ptr<const std::string> text;
    std::uint64_t refresh_ms = 0;
    std::uint8_t corner = kNoWatermarkCorner;

    bool shown() const { return corner != kNoWatermarkCorner && text != nullptr; }
};

// The watermark of `overlay` at `now`: its corner and the time to its next move follow the
// session guard's clock; none (corner 255) without an overlay or once its session has ended.
ContentWatermark content_watermark_at(const std::optional<LessonWatermark>& overlay, content::Instant now);

}  // namespace velqa::app
