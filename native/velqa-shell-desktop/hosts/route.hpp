// Screen routes: the names a capture list may hold. A route is a top-level
// home-screen page or a special view that the capture code sets up by name;
// the name kept is always one of the static names below, never caller text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace velqa::shell {

// The home screen's pages, in their byte order.
enum class Screen : std::uint8_t { Menu = 0, Setup = 1, Play = 2, Appearance = 3, Settings = 4, Help = 5, Learn = 6 };

struct NamedRoute {
    std::string_view name;  // points into the static route table
    friend bool operator==(const NamedRoute&, const NamedRoute&) = default;
};

using ScreenRoute = std::variant<Screen, NamedRoute>;

// The route of one exact (case-sensitive) name, or none.
std::optional<ScreenRoute> screen_route_named(std::string_view name);

// Splits at every ',', trims white space around each piece and keeps the
// pieces that name a route, in order; everything else is skipped silently.
std::vector<ScreenRoute> parse_screen_route(std::string_view text);

// Whether any named route begins with "review" (the window then opens larger).
bool routes_want_review_size(const std::vector<ScreenRoute>& routes);

}  // namespace velqa::shell
