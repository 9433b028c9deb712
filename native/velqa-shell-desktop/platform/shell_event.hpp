// The loop's wake-up and the timing rules of the application event handler,
// kept pure over instants the caller reads, so they can be tested without a
// clock or a window.
//
// A ShellEvent carries nothing: a worker leaves its result in its own channel
// or slot and posts one to wake the loop, which only schedules a repaint.
// Repaints are limited to one per 1/60 s; while a window is shown the loop
// wakes at least every second (every 250 ms on the learning screen).
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace velqa::shell {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

inline constexpr std::chrono::nanoseconds kFrameInterval{16'666'667};
inline constexpr std::chrono::milliseconds kHeartbeat{1000};
inline constexpr std::chrono::milliseconds kFastHeartbeat{250};
inline constexpr std::uint8_t kFastHeartbeatScreen = 6;

// The repaint time becomes the earliest allowed frame time (now, or the later
// of now and last frame + 1/60 s), unless it is already earlier.
void schedule_repaint(std::optional<Instant>& repaint_time, std::optional<Instant> last_frame, Instant now);

std::optional<Instant> earliest(std::initializer_list<std::optional<Instant>> instants);

// What the loop does when it is about to sleep.
struct WakePlan {
    enum class Kind : std::uint8_t { Wait, WaitUntil, Poll };
    Kind kind = Kind::Wait;
    Instant until{};              // for WaitUntil
    bool request_redraw = false;  // the window is to be redrawn now
    friend bool operator==(const WakePlan&, const WakePlan&) = default;
};

struct WakeInputs {
    Instant now{};
    std::optional<Instant> deadline;  // the earliest deadline offered by lesson, scene and account work
    bool account_work_in_flight = false;
    bool window_visible = false;
    std::uint8_t screen = 0;
};

// Deadline, account heartbeat and heartbeat rules; `now_again` is the clock
// read at the end (a wake-up already due polls instead of sleeping). May set
// the repaint time when account work is in flight.
WakePlan plan_next_wake(std::optional<Instant>& repaint_time, const WakeInputs& in, Instant now_again);

// A background write error, when one was taken, becomes the notice.
void notice_writer_error(std::optional<std::string>& notice, std::optional<std::string> writer_error);

inline constexpr std::string_view kWriterErrorNotice = "Không ghi được tệp: ";
inline constexpr std::string_view kWriterErrorAtExit = "[shell] không ghi được tệp khi thoát: ";

}  // namespace velqa::shell
