// Whether an open lesson is still usable. A `SessionGuard` is a captured generation of a
// shared counter plus two shared stop flags: current while the counter still holds the
// captured value and neither flag is set; once not current it never becomes current
// again (nothing clears the flags or winds the counter back). A `MediaBinding` says where
// an open lesson's media comes from; one served by the local media server stays valid
// while the server's session is active and before its deadline.
//
// The same guard times the learner-name overlay: its position changes every 30 s in the
// order 0, 1, 3, 2, and `session_guard_deadline` tells the event loop when to wake for it.
//
// Reads are lock-free acquire loads plus, for the media check, the session's own handle;
// nothing here allocates. Instants are of CLOCK_MONOTONIC, which stands still while the
// machine sleeps.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace velqa::content {

// A monotonic instant: whole seconds and nanoseconds below 1,000,000,000.
struct Instant {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    friend auto operator<=>(const Instant&, const Instant&) = default;
};

// The monotonic clock now.
Instant monotonic_now();

struct SessionGuard {
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::shared_ptr<std::atomic<bool>> stopped;
    std::uint64_t captured_generation = 0;
};

// A guard over the given shared state, capturing the counter's value now.
SessionGuard capture_session_guard(std::shared_ptr<std::atomic<std::uint64_t>> generation,
                                   std::shared_ptr<std::atomic<bool>> cancelled,
                                   std::shared_ptr<std::atomic<bool>> stopped);
// A guard over fresh state of its own (generation 0, flags clear).
SessionGuard new_session_guard();

// Counter equal to the captured value and both flags clear. A guard with a missing handle
// is never current.
bool session_guard_current(const SessionGuard& guard);

inline constexpr std::uint64_t kWatermarkPeriodMs = 30'000;

struct WatermarkClock {
    SessionGuard guard;
    std::shared_ptr<const std::string> text;
    Instant started_at;
};

struct WatermarkState {
    std::shared_ptr<const std::string> text;
    std::uint64_t remaining_ms = 0;  // 1 ..= 30,000
    std::uint8_t phase = 0;          // 0, 1, 2 or 3
};

// The overlay now, or none when there is no clock or its guard is not current (tested
// before and after the text is taken, so an invalidation in between yields nothing).
std::optional<WatermarkState> watermark_phase(const std::optional<WatermarkClock>& clock, Instant now);

// The instant of the overlay's next move; none when not enabled, when there is no overlay,
// or when the instant does not fit.
std::optional<Instant> session_guard_deadline(const std::optional<WatermarkClock>& clock, Instant now,
                                              bool enabled);

// The shared state of a session of the local media server, as its snapshot hands it out.
struct MediaSessionShared {
    std::atomic<bool> active{true};
    std::mutex notifier_mutex;
    std::shared_ptr<const std::function<void()>> notifier;  // guarded by notifier_mutex
};

struct MediaSessionSnapshot {
    std::shared_ptr<MediaSessionShared> state;
    std::optional<Instant> deadline;  // the session's own deadline, on the monotonic clock
};

// What the local media server offers the guard check: the state of the guarded session it
// serves, or none when it serves none (serving switched off, no session, or the session's
// provider reports none).
class MediaSessionSource {
public:
    virtual ~MediaSessionSource() = default;
    virtual std::optional<MediaSessionSnapshot> media_session_state() const = 0;
};

struct MediaServedBinding {
    std::shared_ptr<const MediaSessionSource> server;
};
struct OtherMediaSource {};
// None (no lesson open), served by the local media server, or any other source.
using MediaBinding = std::variant<std::monostate, MediaServedBinding, OtherMediaSource>;

// True for every binding but one served by the local media server; for that one, true
// while its session exists, is active (acquire) and `now` is strictly before its deadline.
bool session_guard_is_valid(const MediaBinding& binding, Instant now);

// Installs `notifier` in the session's state (replacing, and so releasing, the one before);
// then, holding no lock, calls it at once when the session is already inactive or its
// deadline has passed at `now`. Whoever ends the session later calls the installed one.
void bind_session_notifier(const MediaSessionSnapshot& session, std::shared_ptr<const std::function<void()>> notifier,
                           Instant now);

}  // namespace velqa::content
