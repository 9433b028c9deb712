/*
 * Checks which folder resolve_data_dir picks: the first value set wins, and the first of the four
 * is used exactly as given, while the others get a subfolder.
 */
#include <gtest/gtest.h>

#include "velqa-shell-desktop/startup/data_dir.hpp"

namespace velqa::shell {
namespace {

TEST(DataDir, ResolutionOrder) {
    using O = std::optional<std::string>;
    // With nothing set the answer is a relative path.
    const std::pair<DataDirEnv, const char*> cases[] = {
        {{O("/d/own"), O("/appdata"), O("/xdg"), O("/home/u")}, "/d/own"},
        {{{}, O("/appdata"), O("/xdg"), O("/home/u")}, "/appdata/tarsu"},
        {{{}, {}, O("/xdg"), O("/home/u")}, "/xdg/tarsu"},
        {{{}, {}, {}, O("/home/u")}, "/home/u/.local/share/tarsu"},
        {{}, ".local/share/tarsu"},
        {{O("rel"), {}, {}, {}}, "rel"},
    };
    for (const auto& [env, want] : cases) EXPECT_EQ(resolve_data_dir(env), std::filesystem::path(want)) << want;
}

}  // namespace
}  // namespace velqa::shell
