/*
 * Turns instants passed in by the caller into a repaint time and a sleep decision:
 * schedule_repaint moves the shared repaint time, and plan_next_wake weighs it against the
 * deadline and a heartbeat.
 */
#include "velqa-shell-desktop/platform/shell_event.hpp"

namespace velqa::shell {

void schedule_repaint(std::optional<Instant>& repaint_time, std::optional<Instant> last_frame, Instant now) {
    Instant allowed = now;
    // With the last frame at 0 ms and now at 5 ms, the frame is allowed at about 16.7 ms; after a
    // longer gap it is allowed at once.
    if (last_frame && *last_frame + kFrameInterval > allowed) allowed = *last_frame + kFrameInterval;
    if (!repaint_time || allowed < *repaint_time) repaint_time = allowed;
}

std::optional<Instant> earliest(std::initializer_list<std::optional<Instant>> instants) {
    std::optional<Instant> out;
    for (const auto& t : instants) {
        if (t && (!out || *t < *out)) out = t;
    }
    return out;
}

WakePlan plan_next_wake(std::optional<Instant>& repaint_time, const WakeInputs& in, Instant now_again) {
    std::optional<Instant> d = in.deadline;
    if (in.account_work_in_flight) {
        d = earliest({d, in.now + std::chrono::seconds(1)});
        if (!repaint_time) repaint_time = d;
    }
    if (!in.window_visible) {
        // A hidden window ignores the repaint time and the heartbeat; the deadline alone sets a
        // wake time.
        if (d) return {WakePlan::Kind::WaitUntil, *d, false};
        return {WakePlan::Kind::Wait, {}, false};
    }
    const Instant heartbeat = in.now + (in.screen == kFastHeartbeatScreen
                                            ? std::chrono::duration_cast<Clock::duration>(kFastHeartbeat)
                                            : std::chrono::duration_cast<Clock::duration>(kHeartbeat));
    // heartbeat always holds a value, so the dereference never meets an empty result.
    const Instant e = *earliest({heartbeat, repaint_time, d});
    if (e <= now_again) return {WakePlan::Kind::Poll, {}, true};
    return {WakePlan::Kind::WaitUntil, e, false};
}

void notice_writer_error(std::optional<std::string>& notice, std::optional<std::string> writer_error) {
    if (writer_error) notice = std::string(kWriterErrorNotice) + *writer_error;
}

}  // namespace velqa::shell
