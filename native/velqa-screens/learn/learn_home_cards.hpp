// The pieces the learning home places around its pages: the header row, the tab bar, the
// "Ôn hôm nay" card, the weakness lines, the two loading lines, the empty state of "Của tôi",
// and the small shared drawing bits of the learning home (a progress bar, a spinner, a card).
// Each either writes the hub's tab or appends a StoreAction. Main thread, inside a frame.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "velqa-screens/learn/learn_hub.hpp"

namespace velqa::screens {

void hub_header(ui::Ui& ui, std::vector<StoreAction>& actions);
void hub_tab_bar(ui::Ui& ui, const app::CatalogListing& listing, LearnTab& tab, bool narrow,
                 std::vector<StoreAction>& actions);
// "{due} thẻ đến hạn · chuỗi {streak} ngày".
std::string review_today_note(std::uint64_t due, std::uint32_t streak);
void review_today_card(ui::Ui& ui, std::uint64_t due, std::uint32_t streak, std::vector<StoreAction>& actions);
void weakness_lines_body(ui::Ui& ui, const app::CatalogListing& listing);
void opening_lesson_line(ui::Ui& ui, const std::optional<std::string_view>& title);
void catalog_loading_line(ui::Ui& ui);
void your_content_empty_card(ui::Ui& ui, LearnHubState& hub, const app::CatalogListing& listing,
                             std::vector<StoreAction>& actions);

// A busy indicator `size` points square (it asks for the next repaint).
void learn_spinner(ui::Ui& ui, float size);
// A bar `height` high across the available width filled to `fraction` (clamped to 0..1) in
// the accent colour; `text`, when given, is written on it.
void learn_progress_bar(ui::Ui& ui, float fraction, float height, std::string_view text = {});
// A card frame (the theme's card fill) around `body`; `margin` replaces the inner margin.
void learn_card(ui::Ui& ui, const std::function<void(ui::Ui&)>& body, std::optional<float> margin = std::nullopt);

// The learning home's colours, liquid-light / jade-dark.
ui::Color32 learn_text_colour();
ui::Color32 learn_muted_colour();
ui::Color32 learn_accent_colour();

}  // namespace velqa::screens
