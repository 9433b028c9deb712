/*
 * Checks the small decisions made at startup: text to a mode or level, world state to a redraw,
 * search places to an assets folder. These tests run a table through one function and name the
 * failing row. The folder search needs a real tree on disk, because it looks for a file there. The
 * last two tests follow a shared flag through the device-loss callback and compare two machine
 * summaries.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "test_dir.hpp"
#include "velqa-shell-desktop/startup/entry.hpp"

namespace velqa::shell {
namespace {

TEST(Entry, TestModes) {
    using O = std::optional<std::string>;
    // The match is exact: a trailing space, upper case or a stray 0xff byte gives None, the same
    // as an unset variable.
    const std::pair<O, TestMode> cases[] = {
        {O("audio_dump"), TestMode::AudioDump},
        {O("launch_audio"), TestMode::LaunchAudio},
        {O("audio_dump "), TestMode::None},
        {O("AUDIO_DUMP"), TestMode::None},
        {O("kifu"), TestMode::None},
        {O("audio_dump\xff"), TestMode::None},
        {O("\xff"), TestMode::None},
        {std::nullopt, TestMode::None},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(test_mode_of(v), want) << v.value_or("(unset)");
}

TEST(Entry, PerfLevel) {
    // One leading plus and leading zeros are accepted, and the value must fit in eight bits. 255
    // is the last that passes; 99999999999 cut to eight bits would also read 255, so overflow has
    // to be detected, not truncated.
    const std::pair<const char*, std::optional<std::uint8_t>> cases[] = {
        {"2", 2}, {"+3", 3},  {"255", 255}, {"256", {}}, {"-1", {}}, {"+", {}},           {"-", {}},
        {"", {}}, {"007", 7}, {"0", 0},     {"++1", {}}, {"1 ", {}}, {"99999999999", {}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_perf_level(text), want) << text;
}

TEST(Entry, WorldNeedsRedraw) {
    struct Case {
        const char* name;
        WorldMotionState s;
        bool want;
    };
    // One motion flag or nonzero count is enough on its own, even with a negative float, as in the
    // sound cues row. The float itself asks for a redraw only above zero.
    const Case cases[] = {
        {"idle and settled", {}, false},
        {"idle, fading", {false, false, {0, 0, 0, 0}, 0.1f}, true},
        {"motion", {true, false, {0, 0, 0, 0}, 0.0f}, true},
        {"cinematic", {false, true, {0, 0, 0, 0}, 0.0f}, true},
        {"lifts", {false, false, {1, 0, 0, 0}, 0.0f}, true},
        {"dust", {false, false, {0, 1, 0, 0}, 0.0f}, true},
        {"events", {false, false, {0, 0, 1, 0}, 0.0f}, true},
        {"sound cues", {false, false, {0, 0, 0, 2}, -1.0f}, true},
        {"negative remaining", {false, false, {0, 0, 0, 0}, -0.5f}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(world_needs_redraw(c.s), c.want) << c.name;
}

TEST(Entry, FindAssetsDir) {
    TestDir dir;
    // A folder counts as assets by holding this file, so each candidate gets one.
    auto make = [&](const std::filesystem::path& rel) {
        std::filesystem::create_directories(dir.path / rel);
        std::ofstream(dir.path / rel / "zi3z-shards.json") << "[]";
    };
    make("app/Resources/assets");
    make("app2/bin2/assets");
    make("tree/assets");
    make("prefix/share/tarsu/assets");
    make("both/bin/assets");
    make("both/share/tarsu/assets");
    std::filesystem::create_directories(dir.path / "app/bin3/assets/zi3z-shards.json");  // a folder, not a file
    const auto p = [&](const char* rel) { return dir.path / rel; };
    struct Case {
        const char* name;
        AssetsSearch s;
        std::filesystem::path want;
    };
    // tree/assets exists, so a row that has it and expects another folder shows that the other
    // place is searched first. When nothing matches, the last flag picks the fallback: true gives
    // the relative game-web/assets, false the folder beside the executable.
    const Case cases[] = {
        {"variable unchecked",
         {std::string("/no/such/dir"), p("app/bin/tarsu"), p("tree/assets"), true},
         "/no/such/dir"},
        {"bundle resources", {{}, p("app/bin/tarsu"), p("tree/assets"), true}, p("app/Resources/assets")},
        {"beside the executable", {{}, p("app2/bin2/tarsu"), p("tree/assets"), false}, p("app2/bin2/assets")},
        {"the install prefix", {{}, p("prefix/bin/tarsu"), p("tree/assets"), true}, p("prefix/share/tarsu/assets")},
        {"beside the executable before the prefix",
         {{}, p("both/bin/tarsu"), p("tree/assets"), false},
         p("both/bin/assets")},
        {"a folder named like the file does not count",
         {{}, p("x/bin3/tarsu"), p("tree/assets"), false},
         p("tree/assets")},
        {"the tree's assets", {{}, std::nullopt, p("tree/assets"), false}, p("tree/assets")},
        {"nothing, developer build", {{}, std::nullopt, p("none"), true}, "game-web/assets"},
        {"nothing, release build", {{}, p("rel/bin/tarsu"), p("none"), false}, p("rel/bin/assets")},
    };
    for (const auto& c : cases) EXPECT_EQ(find_assets_dir(c.s), c.want) << c.name;

    // From the build folder the tree's own assets are found.
    auto real = assets_search_from_process();
    // A set variable is returned unchecked and would bypass the search.
    real.assets_env.reset();
    EXPECT_TRUE(std::filesystem::is_regular_file(find_assets_dir(real) / "zi3z-shards.json"));
}

TEST(Entry, DeviceLossRaisesTheFlagUnlessDestroyed) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // Destroyed is reported for a deliberate teardown, so it must not count as a failure.
    on_gpu_device_lost(flag, DeviceLostReason::Destroyed, "bye");
    EXPECT_FALSE(flag->load());
    ::testing::internal::CaptureStderr();
    on_gpu_device_lost(flag, DeviceLostReason::Reset, "GL context reset");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[gpu] device lost (Reset): GL context reset\n");
    EXPECT_TRUE(flag->load());
    EXPECT_EQ(flag.use_count(), 1);  // the callback let go of its handle
}

TEST(Entry, MachineSummaryIsStable) {
    const auto m = machine_summary();
    EXPECT_GE(m.processors, 1u);
    EXPECT_LE(m.processors, 64u);
    EXPECT_EQ(machine_summary(), m);
}

}  // namespace
}  // namespace velqa::shell
