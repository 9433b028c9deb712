/*
 * Checks that opened file paths come back in queue order, that taking them empties the queue, and
 * that the installed waker runs once per queued path.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "velqa-shell-desktop/platform/opened_files.hpp"

namespace velqa::shell {
namespace {

TEST(OpenedFiles, QueuedInOrderAndEachWakesTheLoop) {
    auto wakes = std::make_shared<std::atomic<int>>(0);
    install_opened_files_waker(std::make_shared<const std::function<void()>>([wakes] { ++*wakes; }));
    queue_opened_file("/a/one.pgn");
    queue_opened_file("/b/two.xqf");
    EXPECT_EQ(take_opened_files(), (std::vector<std::filesystem::path>{"/a/one.pgn", "/b/two.xqf"}));
    EXPECT_TRUE(take_opened_files().empty());
    EXPECT_EQ(wakes->load(), 2);
    install_opened_files_waker(nullptr);
    queue_opened_file("/c/three.pgn");  // no wake-up installed: queued all the same
    EXPECT_EQ(take_opened_files().size(), 1u);
    // The lambda holds its own copy of the counter, so a count of 1 means installing null
    // destroyed the stored function.
    EXPECT_EQ(wakes.use_count(), 1);  // the replaced callback was released
}

TEST(OpenedFiles, NotActiveOffTheMainThreadOrWithoutAWindow) { EXPECT_FALSE(is_app_active(nullptr)); }

}  // namespace
}  // namespace velqa::shell
