/*
 * Turns window sizes into panel and board fractions, and makes small changes to catalog,
 * battle-settings and sheet state that the caller owns. Both play-screen rules take the side
 * panel's width from play_side_width, so the board's rectangle and the camera shift agree.
 */
#include "velqa-ui/layout_rules.hpp"

#include <algorithm>
#include <cmath>

#include "velqa-ui/context.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::ui {

using scene::BoardViewport;

namespace {

// 27% of the window held between 320 and 400: 1000 gives 320, 1400 gives 378, 1600 gives 400.
float play_side_width(float w) { return std::min(std::max(0.27f * w, 320.0f), 400.0f); }

}  // namespace

std::optional<float> side_panel_width_fraction(std::uint8_t screen, float w) {
    // Written as a negation so that NaN is refused along with zero and negative widths.
    if (!(w > 0)) return std::nullopt;
    // The navigation dock's width.
    const float nav = is_liquid_light() && w >= 700 ? (w < 1280 ? 196.0f : 232.0f) : 0.0f;
    switch (screen) {
        case kScreenMenu: return (std::min(std::max(0.36f * w, 380.0f), 520.0f) + nav) / w;
        case kScreenLearn: return (std::min(std::max(0.4f * w, 440.0f), 580.0f) + nav) / w;
        case kScreenPlay: return -(play_side_width(w) + 16.0f) / w;
        default: return std::nullopt;
    }
}

std::optional<BoardViewport> play_board_viewport(std::uint8_t screen, float w, float h) {
    if (screen != kScreenPlay || !(w > 0) || !(h > 0)) return std::nullopt;
    const float side = play_side_width(w);
    const float free_w = w - side - 16.0f, free_h = h - 16.0f;
    if (!(free_h > 58.0f && free_w > 16.0f)) return std::nullopt;
    // A 1600 by 900 window has a 400 side panel, so the board gets 1168 by 826 points at (16, 58),
    // or about 0.73 by 0.92 of the window.
    return BoardViewport{16.0f / w, 58.0f / h, (free_w - 16.0f) / w, (free_h - 58.0f) / h};
}

void find_group_title_by_item_id(CatalogSelection& selection, std::uint8_t& source, std::string_view id,
                                 const CatalogView& view) {
    const CatalogGroup* found = nullptr;
    for (const auto* list : {&view.first, &view.second}) {
        for (const CatalogGroup& g : *list) {
            if (std::any_of(g.items.begin(), g.items.end(), [&](const CatalogItem& it) { return it.id == id; })) {
                found = &g;
                break;
            }
        }
        if (found) break;
    }
    if (!found) return;
    if (const auto* s = std::get_if<CatalogSection>(&selection); s && s->title == found->title) return;
    // Decided by title, not by the list where the item was found: a title present in both lists
    // gives source 2.
    const bool in_second = std::any_of(view.second.begin(), view.second.end(),
                                       [&](const CatalogGroup& g) { return g.title == found->title; });
    selection = CatalogSection{found->title};
    source = in_second ? 2 : 1;
}

void open_battle_settings(BattleSettingsCopy& copy, const std::vector<std::string>& trainer_trees,
                          std::array<std::uint8_t, 2> trainer_selection) {
    copy.tree_ids = trainer_trees;
    // The first value goes in the low byte, the second in the high byte: {3, 1} becomes 259.
    copy.selection = std::uint16_t(trainer_selection[0] | (std::uint16_t(trainer_selection[1]) << 8));
    copy.dialog_open = true;
}

bool take_sheet_opened_flag(Context& ctx, std::string_view sheet_name) {
    return ctx.data().remove(make_id("sheet-opened", sheet_name));
}

}  // namespace velqa::ui
