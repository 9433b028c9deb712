/*
 * Checks shared guards, the watermark schedule, wake-up deadlines, media bindings and session
 * notifiers against hand-computed results. A guard holds pointers to a generation counter and two
 * flags, so a change made through one copy is seen by the others, including the copy stored in a
 * watermark clock. Time is passed in as Instant values, which makes the edges exact to the
 * nanosecond; the thread test alone also reads the monotonic clock. Media checks go through a fake
 * source whose snapshot the test swaps between calls.
 */
#include "velqa-content/session_guard.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace velqa::content {
namespace {

// The clock stores its own copy of the guard, but that copy points at the same counter and flags,
// so a test can end the session after building the clock.
WatermarkClock clock_at(Instant start, const SessionGuard& guard) {
    return {guard, std::make_shared<const std::string>("Học viên A"), start};
}

Instant plus_ms(Instant t, std::uint64_t ms) {
    // With a normalised t the sum stays below two seconds of nanoseconds, so at most one second
    // carries. 100 s 500,000,000 ns plus 29,999 ms sums to 1,499,000,000 ns, giving 130 s
    // 499,000,000 ns.
    std::uint64_t ns = t.nanoseconds + (ms % 1000) * 1'000'000;
    return {t.seconds + std::int64_t(ms / 1000 + ns / 1'000'000'000), std::uint32_t(ns % 1'000'000'000)};
}

TEST(SessionGuard, CurrentUntilTheCounterMovesOrAFlagIsSet) {
    auto gen = std::make_shared<std::atomic<std::uint64_t>>(5);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    const SessionGuard g = capture_session_guard(gen, cancelled, stopped);
    EXPECT_EQ(g.captured_generation, 5u);
    EXPECT_TRUE(session_guard_current(g));
    gen->store(6);
    EXPECT_FALSE(session_guard_current(g));
    gen->store(5);  // equality with the captured value is the whole test
    EXPECT_TRUE(session_guard_current(g));
    cancelled->store(true);
    EXPECT_FALSE(session_guard_current(g));
    cancelled->store(false);
    stopped->store(true);
    EXPECT_FALSE(session_guard_current(g));
    // A default-constructed guard counts as stale, whereas new_session_guard yields one that is
    // current from the start.
    EXPECT_FALSE(session_guard_current(SessionGuard{}));
    EXPECT_TRUE(session_guard_current(new_session_guard()));
}

TEST(SessionGuard, WatermarkPhasesFollowZeroOneThreeTwo) {
    const Instant start{100, 500'000'000};
    const auto clock = std::optional(clock_at(start, new_session_guard()));
    struct Case {
        std::uint64_t elapsed_ms;
        std::uint8_t phase;
        std::uint64_t remaining;
    };
    // Elapsed time divided by 30,000 picks the slot and its remainder sets the time left. 150,001
    // ms is slot 5, which modulo 4 is 1, so the phase is 1 with 30,000 - 1 = 29,999 ms left. The
    // whole cycle repeats at 120,000 ms.
    const Case cases[] = {
        {0, 0, 30'000},      {1, 0, 29'999},      {29'999, 0, 1},      {30'000, 1, 30'000},
        {59'999, 1, 1},      {60'000, 3, 30'000}, {90'000, 2, 30'000}, {119'999, 2, 1},
        {120'000, 0, 30'000}, {150'001, 1, 29'999},
    };
    for (const Case& c : cases) {
        const auto s = watermark_phase(clock, plus_ms(start, c.elapsed_ms));
        ASSERT_TRUE(s) << c.elapsed_ms;
        EXPECT_EQ(s->phase, c.phase) << c.elapsed_ms;
        EXPECT_EQ(s->remaining_ms, c.remaining) << c.elapsed_ms;
        EXPECT_EQ(*s->text, "Học viên A");
    }
    // A clock read before the session started counts as its start.
    const auto early = watermark_phase(clock, Instant{99, 0});
    ASSERT_TRUE(early);
    EXPECT_EQ(early->phase, 0);
    EXPECT_EQ(early->remaining_ms, 30'000u);
    // Sub-millisecond nanoseconds are dropped, not rounded.
    EXPECT_EQ(watermark_phase(clock, Instant{130, 499'999'999})->phase, 0);
    // The span from 100.5 s is 29 s 999,999,999 ns, counted as 29,999 ms, so 1 ms is left.
    // Rounding up would reach 30,000 and already switch to phase 1.
    EXPECT_EQ(watermark_phase(clock, Instant{130, 499'999'999})->remaining_ms, 1u);
    // A span too long for 64-bit milliseconds saturates instead of wrapping.
    const auto far = std::optional(clock_at(Instant{std::numeric_limits<std::int64_t>::min(), 0}, new_session_guard()));
    // The two ends lie 2^64 - 1 seconds apart, which still fits unsigned 64 bits as seconds but
    // not once multiplied by 1,000.
    const auto s = watermark_phase(far, Instant{std::numeric_limits<std::int64_t>::max(), 999'999'999});
    ASSERT_TRUE(s);
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // The expected values treat the elapsed time as exactly the largest 64-bit count. Its
    // remainder by 30,000 is 21,615, leaving 8,385 ms, and its slot modulo 4 is 3, so the phase is
    // 2.
    EXPECT_EQ(s->remaining_ms, 30'000 - max % 30'000);
    constexpr std::uint8_t kOrder[4] = {0, 1, 3, 2};
    EXPECT_EQ(s->phase, kOrder[(max / 30'000) % 4]);
}

TEST(SessionGuard, NoOverlayAndNoWakeUpOnceTheGuardIsStale) {
    SessionGuard g = new_session_guard();
    const auto clock = std::optional(clock_at(Instant{0, 0}, g));
    EXPECT_TRUE(watermark_phase(clock, Instant{1, 0}));
    // Bumping the counter through g must also stale the guard inside clock, which was copied
    // before the bump.
    g.generation->fetch_add(1);
    EXPECT_FALSE(watermark_phase(clock, Instant{1, 0}));
    EXPECT_FALSE(session_guard_deadline(clock, Instant{1, 0}, true));
    EXPECT_FALSE(watermark_phase(std::nullopt, Instant{1, 0}));
    EXPECT_FALSE(session_guard_deadline(std::nullopt, Instant{1, 0}, true));
}

TEST(SessionGuard, DeadlinesCarryNanosecondsAndRefuseOverflow) {
    struct Case {
        Instant start, now;
        bool enabled;
        std::optional<Instant> deadline;
    };
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // A deadline is now plus the time left in the slot. At 45.25 s, 14,750 ms remain, giving 60 s
    // exactly. In the carry case 29,500 ms remain: the seconds reach kMax, then 500,000,000 +
    // 500,000,000 ns would add one more. The last row lands on kMax itself and must still be
    // accepted.
    const Case cases[] = {
        {{10, 0}, {10, 0}, true, Instant{40, 0}},
        {{10, 0}, {10, 0}, false, std::nullopt},
        // remaining 1 ms at 999,999,999 ns: one second later, 999,999 ns.
        {{0, 0}, {29, 999'999'999}, true, Instant{30, 999'999}},
        {{0, 0}, {45, 250'000'000}, true, Instant{60, 0}},
        {{kMax - 20, 0}, {kMax - 20, 0}, true, std::nullopt},  // seconds overflow
        {{kMax - 29, 0}, {kMax - 29, 500'000'000}, true, std::nullopt},  // only the carry overflows
        {{kMax - 30, 0}, {kMax - 30, 0}, true, Instant{kMax, 0}},
    };
    for (const Case& c : cases) {
        const auto clock = std::optional(clock_at(c.start, new_session_guard()));
        EXPECT_EQ(session_guard_deadline(clock, c.now, c.enabled), c.deadline) << c.now.seconds << "." << c.now.nanoseconds;
    }
}

// Hands out its snapshot by value, so each call takes another reference to the shared state until
// the caller drops it. An empty snapshot stands for a server without a session.
struct FakeMediaServer : MediaSessionSource {
    std::optional<MediaSessionSnapshot> snapshot;
    std::optional<MediaSessionSnapshot> media_session_state() const override { return snapshot; }
};

TEST(SessionGuard, MediaBindingsAskTheServerOnlyWhenServedByIt) {
    // The odd 10 ns lets the cases place a deadline one nanosecond after now or exactly on it.
    const Instant now{500, 10};
    EXPECT_TRUE(session_guard_is_valid(MediaBinding{}, now));
    EXPECT_TRUE(session_guard_is_valid(OtherMediaSource{}, now));  // no server needed at all

    auto server = std::make_shared<FakeMediaServer>();
    const MediaBinding served = MediaServedBinding{server};
    EXPECT_FALSE(session_guard_is_valid(served, now));  // no session
    auto state = std::make_shared<MediaSessionShared>();
    struct Case {
        bool active;
        std::optional<Instant> deadline;
        bool valid;
    };
    const Case cases[] = {
        {true, std::nullopt, true},  // no deadline: valid for as long as it is active
        {false, std::nullopt, false},
        {true, Instant{500, 11}, true},
        {true, Instant{500, 10}, false},  // a deadline equal to now has passed
        {true, Instant{499, 999'999'999}, false},
        {true, Instant{501, 0}, true},
        {false, Instant{501, 0}, false},
    };
    for (const Case& c : cases) {
        state->active.store(c.active);
        server->snapshot = MediaSessionSnapshot{state, c.deadline};
        EXPECT_EQ(session_guard_is_valid(served, now), c.valid) << c.active;
    }
    // The two owners left are the local state and the copy in server->snapshot.
    EXPECT_EQ(state.use_count(), 2);  // the check released what it took
    EXPECT_FALSE(session_guard_is_valid(MediaServedBinding{nullptr}, now));
}

TEST(SessionGuard, InvalidationFromAnotherThreadIsSeen) {
    const SessionGuard g = new_session_guard();
    // Joining in the same statement makes the store happen before the read below, so the result
    // doesn't depend on thread timing.
    std::jthread([&] { g.cancelled->store(true, std::memory_order_release); }).join();
    EXPECT_FALSE(session_guard_current(g));
    const Instant a = monotonic_now(), b = monotonic_now();
    // Two successive readings may be equal, so a strict comparison could fail on a coarse clock.
    EXPECT_LE(a, b);
    EXPECT_LT(a.nanoseconds, 1'000'000'000u);
}

// The notifier is called at once for a session already over, and the one it replaces is let go.
TEST(SessionGuard, BoundNotifierReplacesTheOldOneAndFiresForAnEndedSession) {
    auto state = std::make_shared<MediaSessionShared>();
    int old_calls = 0, calls = 0;
    auto old_notifier = std::make_shared<const std::function<void()>>([&] { ++old_calls; });
    const Instant now{500, 10};
    bind_session_notifier(MediaSessionSnapshot{state, std::nullopt}, old_notifier, now);
    // One reference is the local variable, the other is the one the session state keeps.
    EXPECT_EQ(old_notifier.use_count(), 2);
    auto notifier = std::make_shared<const std::function<void()>>([&] { ++calls; });
    // The deadline is one nanosecond ahead of now, so binding has to store the notifier without
    // calling it.
    bind_session_notifier(MediaSessionSnapshot{state, Instant{500, 11}}, notifier, now);
    EXPECT_EQ(old_notifier.use_count(), 1);  // replaced and released
    EXPECT_EQ(calls, 0);                     // active, before its deadline
    bind_session_notifier(MediaSessionSnapshot{state, Instant{500, 10}}, notifier, now);
    EXPECT_EQ(calls, 1);  // a deadline of now has passed
    state->active.store(false);
    // With no deadline given, the cleared active flag alone has to trigger the call.
    bind_session_notifier(MediaSessionSnapshot{state, std::nullopt}, notifier, now);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(old_calls, 0);
    // The notifier field is read under its mutex.
    std::lock_guard lock(state->notifier_mutex);
    EXPECT_EQ(state->notifier, notifier);
}

}  // namespace
}  // namespace velqa::content
