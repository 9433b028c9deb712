/*
 * Checks how capture settings are read from plain optional strings, how frame counts are parsed,
 * and how the frame-time ring and the performance log behave at their limits.
 */
#include <gtest/gtest.h>

#include "test_dir.hpp"
#include "velqa-shell-desktop/startup/capture_settings.hpp"

namespace velqa::shell {
namespace {

using O = std::optional<std::string>;

TEST(CaptureSettings, ModeFollowsTheDirectoryAndTheRoutes) {
    TestDir dir;
    // Neither folder level exists yet, because reading the settings is expected to create them.
    const auto cap = (dir.path / "shots/a").string();
    struct Case {
        const char* name;
        CaptureEnv env;
        bool on;
        std::vector<ScreenRoute> screens;
        std::uint32_t frames;
    };
    // Each environment starts with directory, screen list and frame count. Names are trimmed,
    // unknown ones are dropped and the given order is kept. When capture is off, a frame count of
    // 120 is reported as 0.
    const Case cases[] = {
        {"off without a directory", {{}, O("menu"), O("120"), {}}, false, {}, 0},
        {"default five screens",
         {O(cap), {}, {}, {}},
         true,
         {Screen::Menu, Screen::Setup, Screen::Appearance, Screen::Settings, Screen::Help},
         0},
        {"spaces and an unknown name",
         {O(cap), O(" settings , nope ,menu "), {}, {}},
         true,
         {Screen::Settings, Screen::Menu},
         0},
        {"only unknown names", {O(cap), O("nope"), O("120"), {}}, false, {}, 0},
        {"frames with a plus", {O(cap), O("play"), O("+120"), {}}, true, {Screen::Play}, 120},
        {"screens not UTF-8 use the default",
         {O(cap), O("\xff"), {}, {}},
         true,
         {Screen::Menu, Screen::Setup, Screen::Appearance, Screen::Settings, Screen::Help},
         0},
    };
    for (const auto& c : cases) {
        const auto got = read_capture_settings(c.env);
        EXPECT_EQ(got.capture_dir.has_value(), c.on) << c.name;
        EXPECT_EQ(got.capture_screens, c.screens) << c.name;
        EXPECT_EQ(got.perf_frames, c.frames) << c.name;
    }
    // The unknown-only list turned capture off but the folder was made.
    EXPECT_TRUE(std::filesystem::is_directory(cap));
}

TEST(CaptureSettings, PerfFrameNumbers) {
    // One leading plus is allowed, but no spaces, minus or trailing letters. Refused text gives 0,
    // so a caller cannot tell it from a real 0.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"120", 120},      {"+120", 120}, {"0", 0},   {"4294967295", 4294967295u},
        {"4294967296", 0}, {"-1", 0},     {"", 0},    {"+", 0},
        {"12a", 0},        {" 12", 0},    {"++1", 0},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_perf_frames(text), want) << text;
}

TEST(CaptureSettings, FrameTimeRingKeepsTheNewest128) {
    FrameTimeRing ring;
    EXPECT_TRUE(ring.empty());
    for (int i = 0; i < 200; ++i) ring.push(float(i));
    ASSERT_EQ(ring.size(), 128u);
    // 200 pushes into 128 places drop the first 72, so index 0 is the oldest value kept, 72.
    EXPECT_EQ(ring.at(0), 72.0f);
    EXPECT_EQ(ring.at(127), 199.0f);
}

TEST(CaptureSettings, PerfLogOpensOrStaysOffSilently) {
    TestDir dir;
    // A missing parent folder is not created; the log just has no file.
    EXPECT_EQ(open_perf_log((dir.path / "missing/dir/log.jsonl").string()).file, nullptr);
    const auto path = dir.path / "log.jsonl";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        // Old content makes the truncation visible.
        std::fputs("old", f);
        std::fclose(f);
    }
    auto log = open_perf_log(path.string());
    ASSERT_NE(log.file, nullptr);
    EXPECT_EQ(log.frames, 0u);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);  // truncated on open
}

}  // namespace
}  // namespace velqa::shell
