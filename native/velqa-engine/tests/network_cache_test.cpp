/*
 * Checks how engines get their networks from the loader function in the config. Engines alive at
 * the same time share one load, the networks go away with the last of them, and bad bytes from a
 * loader surface as the start error.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "model-runtime/nnue.hpp"
#include "model-runtime/nnue_writer.hpp"
#include "model-runtime/policy.hpp"
#include "velqa-engine/driver_own.hpp"

namespace velqa::engine {
namespace {

// One seeded network pair, made once for the suite.
const NetworkBytes& seeded_networks() {
    static const NetworkBytes bytes{modelrt::write_random_nnue({}),
                                    modelrt::encode_policy(modelrt::random_policy_params(7, 0.05f))};
    return bytes;
}

TEST(NetworkCacheSlow, EnginesAliveTogetherShareOneLoad) {
    auto loads = std::make_shared<std::atomic<int>>(0);
    EngineConfig config = new_engine_config();
    config.hash_mb = 1;
    // The counter sits behind a shared pointer so that copies of this function all count into the
    // same number.
    config.networks = [loads]() -> std::optional<NetworkBytes> {
        ++*loads;
        return seeded_networks();
    };
    {
        auto first = start_builtin_engine(config);
        ASSERT_TRUE(first) << first.error();
        auto second = start_builtin_engine(config);
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ(loads->load(), 1);
    }
    // Both engines are gone by now, so nothing keeps the networks and the loader runs a second
    // time.
    auto again = start_builtin_engine(config);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(loads->load(), 2);
}

TEST(NetworkCache, LoaderErrorIsTheStartError) {
    EngineConfig config = new_engine_config();
    config.hash_mb = 1;
    config.networks = []() -> std::optional<NetworkBytes> { return NetworkBytes{{1, 2, 3}, {4, 5, 6}}; };
    auto r = start_builtin_engine(config);
    ASSERT_FALSE(r);
    const std::uint8_t bad[] = {1, 2, 3};
    // Both arrays are bad, and the error reported is the one for the first. It is taken from the
    // loader, so its wording is not fixed here.
    EXPECT_EQ(r.error(), modelrt::load_nnue_network(bad).error());
}

TEST(NetworkCache, DefaultSourceGivesTheBuiltinNetworks) {
    const EngineConfig config = new_engine_config();
    ASSERT_TRUE(config.networks);
    auto bytes = config.networks();
    ASSERT_TRUE(bytes);
    auto nnue = modelrt::load_nnue_network(bytes->nnue);
    EXPECT_TRUE(nnue) << nnue.error();
    auto policy = modelrt::load_policy_network(bytes->policy);
    EXPECT_TRUE(policy) << policy.error();
}

}  // namespace
}  // namespace velqa::engine
