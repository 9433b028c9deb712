/*
 * Checks which screen action, if any, each capture entry name leads to.
 */
#include <gtest/gtest.h>

#include "velqa-shell-desktop/startup/capture_steps.hpp"

namespace velqa::shell {
namespace {

TEST(CaptureSteps, NamedEntriesNavigateLikeTheirClicks) {
    using screens::UiKind;
    // A name without its own rule falls back to ComposeRecord, whereas the nullopt names give no
    // action at all. A new entry that must not navigate therefore needs a rule of its own.
    const std::pair<const char*, std::optional<UiKind>> cases[] = {
        {"library", UiKind::OpenLibrary},   {"opening", UiKind::OpenOpeningTrees},
        {"library-manager", UiKind::OpenLibrary},
        {"library-collection", UiKind::OpenLibrary},
        {"compose", UiKind::ComposeRecord}, {"anything-else", UiKind::ComposeRecord},
        {"Library", UiKind::ComposeRecord},  // names match exactly
        {"review", std::nullopt},           {"review-2", std::nullopt},
        {"lesson-seek", std::nullopt},      {"learn-play", std::nullopt},
        {"train-edit", std::nullopt},       {"engine-power", std::nullopt},
        {"opening-books", std::nullopt},    {"opening-battle", std::nullopt},
    };
    for (const auto& [name, want] : cases) {
        const auto got = capture_navigation(name);
        EXPECT_EQ(got.has_value(), want.has_value()) << name;
        // Presence is compared first, so a mismatch is reported without reading an empty optional.
        if (got && want) { EXPECT_EQ(got->kind, *want) << name; }
    }
}

}  // namespace
}  // namespace velqa::shell
