#include "velqa-base/job.hpp"

#include <gtest/gtest.h>

namespace velqa::base {
namespace {

TEST(JobToken, LiveUntilGenerationShutdownOrCancel) {
    auto generation = std::make_shared<std::atomic<std::uint64_t>>(7);
    auto shutdown = std::make_shared<std::atomic<bool>>(false);
    auto t = new_job_token(generation, shutdown);
    EXPECT_EQ(t.snapshot, 7u);
    EXPECT_TRUE(t.live());
    generation->store(8);
    EXPECT_FALSE(t.live());

    auto u = new_job_token(generation, shutdown);
    auto copy = u;
    copy.cancel->store(true);  // copies share the flag
    EXPECT_FALSE(u.live());

    auto w = new_job_token(generation, shutdown);
    EXPECT_FALSE(w.cancel->load()) << "each token has its own cancel flag";
    shutdown->store(true);
    EXPECT_FALSE(w.live());
}

}  // namespace
}  // namespace velqa::base
