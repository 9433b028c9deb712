#include <gtest/gtest.h>

#include "velqa-shell-desktop/platform/shell_event.hpp"

namespace velqa::shell {
namespace {

using namespace std::chrono_literals;
const Instant T0 = Instant{} + 1000s;

TEST(RepaintScheduling, BurstGivesOneRepaintTime) {
    struct Case {
        const char* name;
        std::optional<Instant> last_frame;
        std::optional<Instant> repaint;
        std::vector<Instant> posts;
        Instant want;
    };
    const Case cases[] = {
        {"no frame yet: now", {}, {}, {T0, T0 + 1ms, T0 + 2ms}, T0},
        {"just drew: one frame later", T0, {}, {T0 + 1ms, T0 + 5ms, T0 + 9ms}, T0 + kFrameInterval},
        {"long after the frame: now", T0, {}, {T0 + 1s, T0 + 1s + 3ms}, T0 + 1s},
        {"an earlier repaint stays", T0, T0 + 2ms, {T0 + 3ms}, T0 + 2ms},
        {"a later repaint is pulled in", T0 - 1s, T0 + 50ms, {T0}, T0},
    };
    for (const auto& c : cases) {
        auto repaint = c.repaint;
        for (Instant now : c.posts) schedule_repaint(repaint, c.last_frame, now);
        ASSERT_TRUE(repaint) << c.name;
        EXPECT_EQ(*repaint, c.want) << c.name;
    }
    EXPECT_EQ(kFrameInterval.count(), 16'666'667);
}

TEST(RepaintScheduling, NextWake) {
    using K = WakePlan::Kind;
    struct Case {
        const char* name;
        std::optional<Instant> repaint;
        WakeInputs in;
        Instant now_again;
        WakePlan want;
        std::optional<Instant> repaint_after;
    };
    const Case cases[] = {
        {"no window, no deadline: wait", {}, {T0, {}, false, false, 0}, T0, {K::Wait, {}, false}, {}},
        {"no window: the deadline", {}, {T0, T0 + 3s, false, false, 0}, T0, {K::WaitUntil, T0 + 3s, false}, {}},
        {"no window ignores the repaint time", T0 + 1ms, {T0, {}, false, false, 6}, T0, {K::Wait, {}, false}, T0 + 1ms},
        {"heartbeat 1 s", {}, {T0, {}, false, true, 0}, T0, {K::WaitUntil, T0 + 1s, false}, {}},
        {"heartbeat 250 ms on screen 6", {}, {T0, {}, false, true, 6}, T0, {K::WaitUntil, T0 + 250ms, false}, {}},
        {"repaint before heartbeat",
         T0 + 16ms,
         {T0, T0 + 5s, false, true, 0},
         T0,
         {K::WaitUntil, T0 + 16ms, false},
         T0 + 16ms},
        {"deadline before heartbeat", {}, {T0, T0 + 100ms, false, true, 0}, T0, {K::WaitUntil, T0 + 100ms, false}, {}},
        {"due repaint polls and redraws", T0, {T0, {}, false, true, 0}, T0 + 1ms, {K::Poll, {}, true}, T0},
        {"account work: at most 1 s and sets the repaint",
         {},
         {T0, T0 + 9s, true, false, 0},
         T0,
         {K::WaitUntil, T0 + 1s, false},
         T0 + 1s},
        {"account work keeps an earlier deadline",
         T0 + 5ms,
         {T0, T0 + 200ms, true, false, 0},
         T0,
         {K::WaitUntil, T0 + 200ms, false},
         T0 + 5ms},
    };
    for (const auto& c : cases) {
        auto repaint = c.repaint;
        EXPECT_EQ(plan_next_wake(repaint, c.in, c.now_again), c.want) << c.name;
        EXPECT_EQ(repaint, c.repaint_after) << c.name;
    }
}

TEST(RepaintScheduling, WriterErrorIsNoticedOnce) {
    std::optional<std::string> notice = "cũ";
    notice_writer_error(notice, std::string("đĩa đầy"));
    EXPECT_EQ(notice, "Không ghi được tệp: đĩa đầy");
    notice = "khác";
    notice_writer_error(notice, std::nullopt);  // nothing new: the notice stays
    EXPECT_EQ(notice, "khác");
}

TEST(RepaintScheduling, Earliest) {
    EXPECT_EQ(earliest({}), std::nullopt);
    EXPECT_EQ(earliest({std::nullopt, T0 + 2s, T0 + 1s, std::nullopt}), T0 + 1s);
}

}  // namespace
}  // namespace velqa::shell
