// The new-game form (the Setup page's content) and the row of equal segments it is made of.
#pragma once
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "velqa-screens/home/home.hpp"

namespace velqa::screens {

// Segments in label order; (true, index) when a segment other than `selected` was clicked.
std::pair<bool, std::size_t> segmented_choice(ui::Ui& ui, ui::Rect rect, std::span<const std::string_view> labels,
                                              std::size_t selected);

// The clock segment for a number of minutes (0 for anything but 10, 20, 30), and its labels
// for a control `width` wide (short below 300).
std::size_t clock_segment(std::uint8_t minutes);
std::span<const std::string_view> clock_labels(float width);

// Draws the form in `area` from its top, edits `settings` in place and may append
// SetupPosition; returns the height it used (its host reserves it plus 8).
float new_game_form(ui::Ui& ui, ui::Rect area, record::SessionSettings& settings, const ui::ThemeTextures& textures,
                    std::vector<UiAction>& actions);

}  // namespace velqa::screens
