// The engine's hints on the opening-tree editor's current position, turned into the editor's
// suggestion list: each resolved on the position, named in Vietnamese notation and marked when
// the tree already has the move as a branch. Main thread, when the hint list arrives.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velqa-app/study/opening.hpp"
#include "velqa-engine/client.hpp"

namespace velqa::shell {

struct OpeningSuggestion {
    std::string uci;
    std::string notation;  // Vietnamese move text
    std::optional<std::int32_t> cp;
    std::optional<std::int32_t> mate;
    std::optional<std::uint32_t> depth;
    bool in_tree = false;
    friend bool operator==(const OpeningSuggestion&, const OpeningSuggestion&) = default;
};

struct OpeningSuggestions {
    std::vector<OpeningSuggestion> list;
    std::optional<std::string> selected;  // the chosen suggestion's move; kept across lists
};

// Replaces the list; without an open tree, or on a position that does not read, it stays empty.
void apply_hints_to_opening_tree(const app::OpeningWorkspace& editor, OpeningSuggestions& suggestions,
                                 std::span<const engine::HintLine> hints);

}  // namespace velqa::shell
