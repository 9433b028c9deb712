/*
 * Tests what the channel's calls return when it has room or is full, empty or closed, and that
 * blocked threads are woken.
 */
#include "velqa-base/channel.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace velqa::base {
namespace {

TEST(Channel, RoomIsLimitedAndCloseDrains) {
    Channel<int> ch(2);
    EXPECT_EQ(ch.capacity(), 2u);
    EXPECT_EQ(ch.try_send(1), SendStatus::Sent);
    EXPECT_EQ(ch.try_send(2), SendStatus::Sent);
    EXPECT_EQ(ch.try_send(3), SendStatus::Full);
    ch.close();
    EXPECT_EQ(ch.try_send(4), SendStatus::Disconnected);
    EXPECT_FALSE(ch.send(4));
    int v = 0;
    EXPECT_EQ(ch.try_receive(v), ReceiveStatus::Item);
    EXPECT_EQ(v, 1);
    // Items accepted before the close are still handed out, in order; the channel reports itself
    // disconnected once they are gone.
    EXPECT_EQ(ch.receive(), 2);
    EXPECT_EQ(ch.try_receive(v), ReceiveStatus::Disconnected);
    EXPECT_EQ(ch.receive(), std::nullopt);
}

TEST(Channel, UnboundedTakesAllAndTellsEmptyFromDisconnected) {
    Channel<int> ch;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(ch.try_send(i), SendStatus::Sent);
    int v = -1;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(ch.try_receive(v), ReceiveStatus::Item);
        ASSERT_EQ(v, i);
    }
    EXPECT_EQ(ch.try_receive(v), ReceiveStatus::Empty);
    EXPECT_EQ(ch.receive_for(std::chrono::milliseconds(5), v), ReceiveStatus::Empty);
    ch.close();
    EXPECT_EQ(ch.receive_for(std::chrono::seconds(5), v), ReceiveStatus::Disconnected);  // at once
}

TEST(Channel, BlockedSendersAndReceiversWakeAcrossThreads) {
    Channel<int> ch(1);
    std::jthread producer([&] {
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(ch.send(i));  // waits for room each time
        ch.close();
    });
    int sum = 0, v = 0;
    // The deadline is renewed for each call, so it limits the wait for one item and not the whole
    // loop. The numbers 0 to 99 add up to 4950.
    while (ch.receive_until(std::chrono::steady_clock::now() + std::chrono::seconds(10), v) == ReceiveStatus::Item)
        sum += v;
    EXPECT_EQ(sum, 4950);
    Channel<int> full(1);
    ASSERT_TRUE(full.send(0));
    std::jthread blocked([&] { EXPECT_FALSE(full.send(1)); });  // woken by the close
    // Gives the thread time to block in send. If it is late, it finds the channel closed and send
    // returns false just the same, so the result does not hang on timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    full.close();
}

}  // namespace
}  // namespace velqa::base
