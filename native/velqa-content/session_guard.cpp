/*
 * Decides whether an open session may go on, and times the overlay that depends on it. A guard
 * compares a shared counter with its captured value and reads two stop flags; the overlay's
 * position and next wake time are worked out from the time since its clock started. Served media
 * is judged separately, by the active flag and deadline in the server's snapshot. The checks and
 * calculations take `now` from the caller instead of reading the clock.
 */
#include "velqa-content/session_guard.hpp"

#include <ctime>
#include <limits>
#include <utility>

namespace velqa::content {

namespace {

// Indexed by the count of full periods modulo 4: at 65,000 ms two periods have passed, so the
// position is 3.
constexpr std::uint8_t kPhaseOrder[4] = {0, 1, 3, 2};

std::uint64_t elapsed_ms(Instant from, Instant to) {
    if (to <= from) return 0;
    // In unsigned arithmetic: `to` after `from` makes the true difference 0 ..< 2^64 seconds,
    // which a signed subtraction of far-apart instants would overflow.
    std::uint64_t s = static_cast<std::uint64_t>(to.seconds) - static_cast<std::uint64_t>(from.seconds);
    std::int64_t nanos = std::int64_t(to.nanoseconds) - std::int64_t(from.nanoseconds);
    // Borrows a second: from 1.9 s to 3.2 s gives s = 2 and nanos = -700,000,000, which become 1
    // and 300,000,000, or 1,300 ms. As `to` is later, s is at least 1 here.
    if (nanos < 0) {
        --s;
        nanos += 1'000'000'000;
    }
    // A span past 2^64 ms saturates.
    if (s > std::numeric_limits<std::uint64_t>::max() / 1000) return std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t ms = s * 1000;
    const auto extra = static_cast<std::uint64_t>(nanos / 1'000'000);
    if (ms > std::numeric_limits<std::uint64_t>::max() - extra) return std::numeric_limits<std::uint64_t>::max();
    return ms + extra;
}

}  // namespace

Instant monotonic_now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return {std::int64_t(ts.tv_sec), std::uint32_t(ts.tv_nsec)};
}

SessionGuard capture_session_guard(std::shared_ptr<std::atomic<std::uint64_t>> generation,
                                   std::shared_ptr<std::atomic<bool>> cancelled,
                                   std::shared_ptr<std::atomic<bool>> stopped) {
    // Read before the return statement moves the pointer away.
    const std::uint64_t captured = generation ? generation->load(std::memory_order_acquire) : 0;
    return {std::move(generation), std::move(cancelled), std::move(stopped), captured};
}

SessionGuard new_session_guard() {
    return capture_session_guard(std::make_shared<std::atomic<std::uint64_t>>(0),
                                 std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<bool>>(false));
}

bool session_guard_current(const SessionGuard& guard) {
    if (!guard.generation || !guard.cancelled || !guard.stopped) return false;
    return guard.generation->load(std::memory_order_acquire) == guard.captured_generation &&
           !guard.cancelled->load(std::memory_order_acquire) && !guard.stopped->load(std::memory_order_acquire);
}

std::optional<WatermarkState> watermark_phase(const std::optional<WatermarkClock>& clock, Instant now) {
    if (!clock || !session_guard_current(clock->guard)) return std::nullopt;
    const std::uint64_t ms = elapsed_ms(clock->started_at, now);
    // At 65,000 ms this leaves 25,000. Exactly on a change, at 60,000, it gives the full 30,000
    // and not 0, so the next wake lies after `now`.
    WatermarkState state{clock->text, kWatermarkPeriodMs - ms % kWatermarkPeriodMs,
                         kPhaseOrder[(ms / kWatermarkPeriodMs) % 4]};
    if (!session_guard_current(clock->guard)) return std::nullopt;
    return state;
}

std::optional<Instant> session_guard_deadline(const std::optional<WatermarkClock>& clock, Instant now,
                                              bool enabled) {
    if (!enabled) return std::nullopt;
    const auto phase = watermark_phase(clock, now);
    if (!phase) return std::nullopt;
    std::int64_t seconds = 0;
    if (__builtin_add_overflow(now.seconds, std::int64_t(phase->remaining_ms / 1000), &seconds)) return std::nullopt;
    std::uint64_t nanos = (phase->remaining_ms % 1000) * 1'000'000 + now.nanoseconds;
    // One carry is enough, as both parts are below a second: 10.7 s plus 25,400 ms gives 35 s and
    // 1,100,000,000 ns, which become 36.1 s.
    if (nanos >= 1'000'000'000) {
        if (__builtin_add_overflow(seconds, std::int64_t(1), &seconds)) return std::nullopt;
        nanos -= 1'000'000'000;
    }
    return Instant{seconds, std::uint32_t(nanos)};
}

bool session_guard_is_valid(const MediaBinding& binding, Instant now) {
    const auto* served = std::get_if<MediaServedBinding>(&binding);
    if (served == nullptr) return true;
    if (!served->server) return false;
    // Taken once, so the flag and the deadline tested below belong to the same snapshot.
    const auto snapshot = served->server->media_session_state();
    if (!snapshot || !snapshot->state) return false;
    if (!snapshot->state->active.load(std::memory_order_acquire)) return false;
    if (!snapshot->deadline) return true;
    return now < *snapshot->deadline;
}

void bind_session_notifier(const MediaSessionSnapshot& session, std::shared_ptr<const std::function<void()>> notifier,
                           Instant now) {
    if (!session.state) return;
    // Declared outside the locked block, so the old notifier is released after the mutex is
    // dropped and its destructor cannot run under it.
    std::shared_ptr<const std::function<void()>> replaced;
    {
        std::lock_guard lock(session.state->notifier_mutex);
        replaced = std::exchange(session.state->notifier, notifier);
    }
    // Tested after the installation: a session that ended before the swap would otherwise leave
    // the new notifier uncalled. If the end falls in between, both sides may call it, so a
    // notifier should bear a second call.
    const bool ended = !session.state->active.load(std::memory_order_acquire) ||
                       (session.deadline && now >= *session.deadline);
    if (ended && notifier && *notifier) (*notifier)();
}

}  // namespace velqa::content
