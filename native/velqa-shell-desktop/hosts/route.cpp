/*
 * Looks names up in two fixed tables and turns a comma-separated list into routes. The list parser
 * cuts and trims each piece, then hands it to the single-name lookup, so both entry points accept
 * the same names. The size check reads the finished routes and looks at nothing but the named
 * ones. No state is kept between calls.
 */
#include "velqa-shell-desktop/hosts/route.hpp"

#include <array>
#include <optional>

namespace velqa::shell {
namespace {

constexpr std::array<std::pair<std::string_view, Screen>, 7> kScreens = {{
    {"menu", Screen::Menu},
    {"setup", Screen::Setup},
    {"play", Screen::Play},
    {"appearance", Screen::Appearance},
    {"settings", Screen::Settings},
    {"help", Screen::Help},
    {"learn", Screen::Learn},
}};

constexpr std::array<std::string_view, 25> kNamed = {
    "library",          "opening",          "compose",          "review",
    "lesson",           "learn-play",       "train-edit",       "train-test",
    "train-pass",       "train-wrong",      "train-practice",   "lesson-seek",
    "lesson-back",      "lesson-board",     "lesson-moves",     "lesson-practice",
    "engine-power",     "opening-battle",   "opening-books",    "review-phases",
    "review-replay",    "library-manager",  "library-collection", "lesson-workspace",
    "lesson-workspace-scene",
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<ScreenRoute> screen_route_named(std::string_view name) {
    for (const auto& [n, screen] : kScreens) {
        if (n == name) return ScreenRoute{screen};
    }
    for (std::string_view n : kNamed) {
        // The route stores the table's view, not the caller's, so it stays valid after the text it
        // was parsed from is gone.
        if (n == name) return ScreenRoute{NamedRoute{n}};
    }
    return std::nullopt;
}

std::vector<ScreenRoute> parse_screen_route(std::string_view text) {
    std::vector<ScreenRoute> out;
    while (true) {
        const std::size_t comma = text.find(',');
        // Without a comma, substr takes the whole rest. "menu, ,library" gives Menu and library:
        // the middle piece trims to nothing and matches no name.
        if (auto route = screen_route_named(trim(text.substr(0, comma)))) out.push_back(*route);
        // Checked after the piece is handled, so the last piece counts too; going on would add 1
        // to npos and wrap to 0.
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

bool routes_want_review_size(const std::vector<ScreenRoute>& routes) {
    for (const auto& r : routes) {
        if (const auto* named = std::get_if<NamedRoute>(&r); named && named->name.starts_with("review")) return true;
    }
    return false;
}

}  // namespace velqa::shell
