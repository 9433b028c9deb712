// The learning pieces of the play screen: the bottom sheet of one learning item, the side
// panel's list of coach lines, items and quick actions, the numbered move list and the
// spaced-review card. Each only reports what the user chose; the play screen turns it
// into actions on the same frame.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "velqa-screens/learn/learn_view.hpp"
#include "velqa-ui/context.hpp"

namespace velqa::screens {

struct LearnPanelClick {
    enum class Kind : std::uint8_t { None, OpenItem, TakeBack, RunAction };
    Kind kind = Kind::None;
    std::size_t index = 0;  // OpenItem, RunAction
    friend bool operator==(const LearnPanelClick&, const LearnPanelClick&) = default;
};

struct LearnSheetResult {
    std::optional<LearnAction> action;
    bool close = false;
};

inline constexpr float kLearnSheetSlideS = 0.24f;
// Slide progress 0..1 after `elapsed` seconds, and the sheet's offset below its resting
// place for a screen `height` tall: (1 - t)^2 x height / 2.
float learn_sheet_progress(double elapsed);
float learn_sheet_offset(float progress, float height);
// "  (n)" for two entries or more, else empty.
std::string learn_count_suffix(std::size_t entries);
// The title slot of a panel row: never narrower than 24.
float learn_title_slot(float width, float prefix_and_suffix);
// The review card's progress bar fill: answered cards over the card count, capped at 1.
float review_progress(const ReviewCardView& card);
// The review card's prompt line.
std::string_view review_prompt(const ReviewCardView& card);
// Rows of the learning panel region (coach lines, items, take-back, remaining, actions).
std::size_t learn_panel_rows(const LearnPanel& panel);

LearnSheetResult learn_sheet(ui::Context& ctx, const LearnPanel& panel, std::size_t row);
// Dates the sheet's opening at `opened` (interface seconds): captures show it at rest.
void learn_sheet_opened_at(ui::Context& ctx, double opened);
void learn_panel_list(ui::Ui& ui, ui::Rect rect, const LearnPanel& panel, ui::FontId font, ui::Color32 text_colour,
                      ui::Color32 muted_colour, ui::Color32 accent_colour, LearnPanelClick& click);
void move_list_panel(ui::Ui& ui, ui::Rect rect, const std::vector<std::string>& lines,
                     const std::optional<std::string>& hint);
void review_card_panel(ui::Ui& ui, ui::Rect rect, const ReviewCardView& card, std::vector<LearnAction>& chosen,
                       bool& end_review);

}  // namespace velqa::screens
