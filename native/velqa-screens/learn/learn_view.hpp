// What the learning subsystem hands the play screen about the current position: coach
// lines, learning items with their entries, quick actions, and a spaced-review card.
// Plain values, read-only for the screens.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-screens/common/actions.hpp"

namespace velqa::screens {

enum class LearnItemKind : std::uint8_t { OpeningTree = 0, ReferenceGames = 1, SimilarVideo = 2, PositionReview = 3 };

struct LearnEntry {
    std::string title;
    std::string body;
    std::optional<std::string> detail;
    std::optional<LearnAction> action;
    std::optional<std::string> title_suffix;
};

struct LearnItem {
    std::string title;
    std::vector<LearnEntry> entries;
    LearnItemKind kind = LearnItemKind::OpeningTree;
};

struct LearnPanel {
    std::vector<std::string> lines;
    std::vector<LearnItem> items;
    std::vector<LearnAction> actions;
    std::size_t remaining_hints = 0;
    bool video_counts_as_hint = false;
    bool offer_take_back = false;
};

struct ReviewCardView {
    std::string title;
    std::vector<std::string> feedback;
    std::vector<LearnItem> items;
    std::vector<LearnAction> actions;
    std::size_t card_number = 1, card_count = 1;  // counted from 1
    bool red_to_move = true;
    bool awaiting_move = false;
};

std::string_view learn_sheet_heading(LearnItemKind kind);
std::string_view learn_short_label(LearnItemKind kind);
// Labels in the sheet and the panel's quick actions.
std::string_view learn_action_label(const LearnAction& action);
// Labels on the review card; NextCard on the last card ends the session.
std::string_view review_action_label(const LearnAction& action, bool last_card);

}  // namespace velqa::screens
