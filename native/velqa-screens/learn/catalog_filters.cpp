/*
 * Draws the filter controls and writes the choices into CatalogBrowseState. One panel,
 * catalog_filter_panel with facet_value_list under it, serves both layouts: the sidebar passes it
 * the live selection and checkboxes, the sheet passes it sheet_selection and chips. Controls that
 * walk a selection collect the clicks and change it after the walk. Where the live selection or
 * the sort changes, visible_count goes back to kCatalogPage; the sheet leaves both to its caller,
 * which acts on the returned CatalogSheetOutcome.
 */
#include "velqa-screens/learn/catalog_filters.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/learn/catalog_layout.hpp"
#include "velqa-screens/learn/catalog_look.hpp"
#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/storage.hpp"
#include "velqa-ui/text_editors.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::check_box;
using ui::Color32;
using ui::CornerRadius;
using ui::drop_down_menu;
using ui::FontId;
using ui::FrameStyle;
using ui::Key;
using ui::make_id;
using ui::Margin;
using ui::menu_item;
using ui::Painter;
using ui::palette_accent_veil;
using ui::premultiplied;
using ui::Rect;
using ui::Response;
using ui::scroll_area;
using ui::Sense;
using ui::Stroke;
using ui::text_line_editor;
using ui::TextEditorLook;
using ui::TextWrap;
using ui::theme_on_accent;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;
using ui::wrap_line;
using ui::WrapLine;

std::string catalog_filter_button_label(const CatalogFacetFilter& selection) {
    return fmt::format("Bộ lọc · {}", chosen_value_count(selection));
}

std::string catalog_chip_label(std::uint8_t facet, std::string_view value) {
    return fmt::format("{} ×", app::course_tag_label(facet, value));
}

std::string catalog_apply_label(std::uint64_t count) { return fmt::format("Xem {} kết quả", count); }

namespace {

// The order of the entries in the sort menu.
constexpr std::array<CatalogSortOrder, 3> kSorts{CatalogSortOrder::Relevance, CatalogSortOrder::RecentlyUpdated,
                                                 CatalogSortOrder::Title};

// Width of the text on one unwrapped line. wrap_line needs an item's width before the item is
// drawn, so chips are measured with this first and then given padding.
float text_width(Ui& ui, std::string_view text, float size) {
    return ui.painter().layout(text, FontId{size}, 0.0f, TextWrap::None).size.x;
}

// A single-line field painted in card colours, `height` high across the available width.
Response framed_field(Ui& ui, std::string& text, std::string_view id, std::string_view hint, float height) {
    const Rect field = ui.allocate_exact_size({ui.available_width(), height});
    ui.painter().rect(field, CornerRadius::same(10), catalog_card_fill(), Stroke{1.0f, catalog_card_border()});
    TextEditorLook look;
    look.text_size = 15.0f;
    look.text = catalog_ink();
    look.hint = catalog_muted();
    // The field's space is already allocated and the editor is placed by an absolute rectangle,
    // inset 12 at each side. The cursor is put back so that the editor does not shift what
    // follows.
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    const Response r =
        text_line_editor(ui, text, id, {{field.min.x + 12.0f, field.min.y}, {field.max.x - 12.0f, field.max.y}}, hint,
                         look);
    ImGui::SetCursorScreenPos(saved);
    return r;
}

void sort_drop_down(Ui& ui, CatalogBrowseState& state) {
    std::optional<CatalogSortOrder> picked;
    drop_down_menu(ui, "Sắp xếp", catalog_sort_label(state.sort), 180.0f, [&](Ui& menu) {
        for (const CatalogSortOrder s : kSorts)
            if (menu_item(menu, catalog_sort_label(s), true, s == state.sort)) picked = s;
    });
    // Picking the current order again changes nothing, so the user keeps the results already
    // unfolded.
    if (picked && *picked != state.sort) {
        state.sort = *picked;
        state.visible_count = kCatalogPage;
    }
}

}  // namespace

void catalog_filter_row(Ui& ui, CatalogBrowseState& state, bool narrow) {
    const float row_w = ui.available_width();
    ui.horizontal([&](Ui& row) {
        // The button opens the sheet, which belongs to the narrow layout; with no facet values the
        // sheet would have nothing to offer.
        if (narrow && !state.facet_values.empty()) {
            if (catalog_button(row, {row_w * 0.49f, kCatalogRowHeight}, catalog_filter_button_label(state.selection),
                               catalog_outline_look())) {
                // The sheet starts from the choice now in force. This overwrites whatever was left
                // in the copy by an earlier sheet that was closed without applying.
                state.sheet_selection = state.selection;
                state.sheet_open = true;
            }
        }
        sort_drop_down(row, state);
    });
}

void active_filter_chips(Ui& ui, CatalogBrowseState& state) {
    // Holds copies of the facet and value. Removing inside the loops would change the map and set
    // being walked, and a reference into them would not outlive the removal.
    std::optional<std::pair<std::uint8_t, std::string>> removed;
    bool cleared = false;
    const CatalogButtonLook chip{catalog_chip_fill(), Color32{}, catalog_ink(), 18.0f, 14.0f};
    const CatalogButtonLook plain{Color32{}, Color32{}, catalog_accent(), 8.0f, 14.0f};
    wrap_line(ui, [&](WrapLine& line) {
        for (const auto& [facet, values] : state.selection)
            for (const std::string& v : values) {
                const std::string label = catalog_chip_label(facet, v);
                // 28 is the padding of both sides together. The size 14 must match the chip look's
                // text size, or the label would not fit its measured width.
                const float w = text_width(ui, label, 14.0f) + 28.0f;
                line.item(w, [&](Ui& u) {
                    // The part after ## is not displayed but keeps the ids apart when two values
                    // have the same label.
                    if (catalog_button(u, {w, 36.0f}, fmt::format("{}##chip-{}-{}", label, facet, v), chip))
                        removed.emplace(facet, v);
                });
            }
        const float w = text_width(ui, "Xóa bộ lọc", 14.0f) + 24.0f;
        line.item(w, [&](Ui& u) { cleared = catalog_button(u, {w, 36.0f}, "Xóa bộ lọc##chips", plain); });
    });
    if (removed) {
        // The final false takes the value out of its facet's choice.
        app::set_facet_value(state.selection, removed->first, removed->second, false);
        state.visible_count = kCatalogPage;
    }
    if (cleared) {
        state.selection.clear();
        state.visible_count = kCatalogPage;
    }
}

void catalog_toolbar(Ui& ui, CatalogBrowseState& state, bool narrow) {
    catalog_filter_row(ui, state, narrow);
    if (chosen_value_count(state.selection) > 0) active_filter_chips(ui, state);
}

void facet_value_list(Ui& ui, const std::set<std::string, std::less<>>& values, std::uint8_t facet,
                      CatalogFacetFilter& selection, bool chips_mode, std::string_view folded_player_filter) {
    // Only facet 3 is narrowed by the typed text. The filter must arrive folded already, since
    // only the value is folded here; an empty one lets every value through.
    auto shown = [&](const std::string& v) {
        return facet != 3 || folded_player_filter.empty() ||
               app::fold_search_text(v).find(folded_player_filter) != std::string::npos;
    };
    // A facet with nothing chosen may be missing from the map, so it is looked up with find and
    // not created by reading.
    auto chosen = [&](const std::string& v) {
        const auto it = selection.find(facet);
        return it != selection.end() && it->second.contains(v);
    };
    // Toggles wait until the walk is over: the walk reads the selection it would change.
    std::vector<std::pair<std::string, bool>> toggles;
    if (chips_mode) {
        wrap_line(ui, [&](WrapLine& line) {
            for (const std::string& v : values) {
                if (!shown(v)) continue;
                const bool on = chosen(v);
                const std::string_view label = app::course_tag_label(facet, v);
                // At least 90 wide, so short labels still give a chip that is easy to hit.
                const float w = std::max(90.0f, text_width(ui, label, 14.0f) + 24.0f);
                const CatalogButtonLook look = on ? CatalogButtonLook{catalog_accent(), Color32{},
                                                                      theme_on_accent.pick(), 8.0f, 14.0f}
                                                  : CatalogButtonLook{catalog_card_fill(), catalog_card_border(),
                                                                      catalog_ink(), 8.0f, 14.0f};
                line.item(w, [&](Ui& u) {
                    if (catalog_button(u, {w, 40.0f}, fmt::format("{}##value-{}-{}", label, facet, v), look, on))
                        toggles.emplace_back(v, !on);
                });
            }
        });
    } else {
        for (const std::string& v : values) {
            if (!shown(v)) continue;
            bool on = chosen(v);
            // The check box flips `on` itself, so the new state is stored as it is, while the chip
            // above has to store !on.
            if (check_box(ui, on, fmt::format("{}##value-{}-{}", app::course_tag_label(facet, v), facet, v)))
                toggles.emplace_back(v, on);
        }
    }
    for (const auto& [v, on] : toggles) app::set_facet_value(selection, facet, v, on);
}

void catalog_filter_panel(Ui& ui, CatalogFacetFilter& selection, const CatalogFacetValues& facet_values,
                          bool chips_mode, std::string& player_filter) {
    for (const auto& [facet, values] : facet_values) {
        const std::string_view label = catalog_facet_label(facet);
        ui.add_space(10.0f);
        ui.label(label, heading_font(16.0f), catalog_ink());
        if (facet == 3)
            framed_field(ui, player_filter, chips_mode ? "catalog-player-sheet" : "catalog-player", "Tìm kỳ thủ…",
                         40.0f);
        // Folded once for the facet, so the value list need not fold the same text again for each
        // value.
        const std::string folded = facet == 3 ? app::fold_search_text(player_filter) : std::string();
        auto list = [&](Ui& u) { facet_value_list(u, values, facet, selection, chips_mode, folded); };
        // Six values are drawn in full; seven or more go into a box 160 high. The count is of all
        // values, not the ones passing the player filter, so typing a name does not switch between
        // the two forms and move the page.
        if (values.size() < kFacetScrollFrom)
            ui.scope(list);
        else
            scroll_area(ui, fmt::format("{}{}", label, chips_mode ? "-sheet" : ""), kFacetScrollHeight, std::nullopt,
                        list);
        ui.add_space(4.0f);
    }
}

void catalog_filter_sidebar(Ui& ui, CatalogBrowseState& state) {
    // A copy from before the controls run. Comparing it at the end catches a toggle and the clear
    // button alike, and leaves the count alone when only the player filter was typed in.
    const CatalogFacetFilter before = state.selection;
    learn_heading(ui, "Bộ lọc", 20.0f);
    catalog_filter_panel(ui, state.selection, state.facet_values, false, state.player_filter);
    ui.add_space(6.0f);
    if (catalog_button(ui, {ui.available_width(), kCatalogRowHeight}, "Xóa bộ lọc##sidebar", catalog_outline_look()))
        state.selection.clear();
    if (state.selection != before) state.visible_count = kCatalogPage;
}

void catalog_two_column(Ui& ui, CatalogBrowseState& state, const std::function<void(Ui&)>& results) {
    const float width = ui.available_width();
    ui.scope([&](Ui& row) {
        row.with_max_width(kCatalogSidebarWidth, [&](Ui& side) { catalog_filter_sidebar(side, state); });
        ImGui::SameLine(0.0f, kCatalogSidebarGap);
        // At 1000 wide the results get 1000 - 210 - 14 = 776. The max keeps the width from going
        // negative in a space smaller than the sidebar.
        row.with_max_width(std::max(0.0f, width - kCatalogSidebarWidth - kCatalogSidebarGap), results);
    });
}

namespace {

// The sheet's height as measured in the last frame it was drawn; a negative value means it has not
// been measured yet.
struct SheetMemory {
    float height = -1.0f;
};

}  // namespace

// Draws the sheet and reports what was pressed, but neither closes it nor touches state.selection;
// the caller does both from the outcome. Its height depends on its contents, which are known only
// after drawing, so each frame is placed with the height measured in the one before.
CatalogSheetOutcome catalog_filter_sheet(Ui& ui, CatalogBrowseState& state, const app::CatalogListing& listing,
                                         const std::vector<CatalogEntryRef>& entries) {
    CatalogSheetOutcome out;
    const Vec2 screen = ui.ctx().screen_size();
    const Rect whole{{0.0f, 0.0f}, screen};
    SheetMemory& memory =
        ui.ctx().data().get_or_insert_with<SheetMemory>(make_id("catalog-sheet", "height"), [] { return SheetMemory{}; });
    const float width = catalog_sheet_width(screen.x);
    // The first frame uses a guess of 60% of the screen, so another frame is requested to place
    // the sheet by its real height.
    if (memory.height < 0.0f) ui.ctx().request_repaint();
    const float height = memory.height < 0.0f ? screen.y * 0.6f : memory.height;
    // Centred, with its bottom 8 above the screen's edge. On a 400 x 800 screen the first frame
    // has width 344, height 480 and its top left corner at (28, 312).
    const Rect sheet = Rect::from_min_size({(screen.x - width) * 0.5f, screen.y - 8.0f - height}, {width, height});

    overlay_window(ui, kCatalogSheetLayer, whole, [&](Ui& top) {
        Painter p = top.painter();
        p.rect_filled(whole, {}, premultiplied(0, 0, 0, 100));
        const Response backdrop =
            top.interact(whole, top.id_of("catalog-sheet-backdrop"), Sense::clicks_under_others());
        // The backdrop spans the whole screen, the sheet's area included, so a click on an empty
        // spot of the sheet may reach it; the position test keeps that from closing the sheet.
        if (backdrop.clicked && !sheet.contains({ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y}))
            out.backdrop_clicked = true;
        ImGui::SetCursorScreenPos({sheet.min.x, sheet.min.y});
        const FrameStyle frame{catalog_panel_fill(), Stroke{1.0f, palette_accent_veil()}, Margin::same(18.0f),
                               CornerRadius::same(20), {}, {}};
        const Response framed = top.frame(frame, [&](Ui& body) {
            // 36 is the frame's margin of 18 on both sides.
            body.with_max_width(width - 36.0f, [&](Ui& col) {
                const float inner_w = width - 36.0f;
                col.horizontal([&](Ui& head) {
                    // Leaves exactly the close button's 44 and one item spacing at the right. The
                    // title is painted by hand, so it is also recorded as a label widget below.
                    const Rect title = head.allocate_exact_size({inner_w - 44.0f - head.item_spacing().x, 44.0f});
                    head.painter().text({title.min.x, title.center().y}, Align2::left_center(), "Lọc học liệu",
                                        heading_font(23.0f), catalog_ink());
                    head.ctx().note_widget({"Lọc học liệu", WidgetRole::Label, title, true, false, 0});
                    const CatalogButtonLook close{Color32{}, Color32{}, catalog_ink(), 22.0f, 22.0f};
                    out.closed = catalog_button(head, {44.0f, 44.0f}, "×##catalog-sheet-close", close);
                });
                scroll_area(col, "catalog-sheet-values", catalog_sheet_scroll_height(screen.y), std::nullopt,
                            [&](Ui& values) {
                                // The chips edit the sheet's copy, but the player filter is the
                                // same string the sidebar uses, so text typed here stays even when
                                // the sheet is closed without applying.
                                catalog_filter_panel(values, state.sheet_selection, state.facet_values, true,
                                                     state.player_filter);
                            });
                col.add_space(6.0f);
                col.horizontal([&](Ui& foot) {
                    // Clears only the copy; the results behind the sheet change when the user
                    // applies it.
                    if (catalog_button(foot, {100.0f, kCatalogRowHeight}, "Xóa bộ lọc##sheet", catalog_outline_look()))
                        state.sheet_selection.clear();
                    // Counted after this frame's edits of the panel above.
                    const std::uint64_t count = catalog_sheet_count(state, listing, entries);
                    const float rest = std::max(100.0f, inner_w - 100.0f - foot.item_spacing().x);
                    out.applied =
                        catalog_button(foot, {rest, kCatalogRowHeight}, catalog_apply_label(count), catalog_accent_look());
                });
            });
        });
        // Read at the top of the next frame, which lets the sheet follow its contents when they
        // grow or shrink.
        memory.height = framed.rect.height();
    });
    // While a popup is open, Escape is left to that popup, so one press does not close the sheet
    // as well. This runs after the close button has assigned `closed`, which would otherwise
    // overwrite it.
    if (ui.ctx().key_pressed(Key::Escape) && GImGui->OpenPopupStack.empty()) out.closed = true;
    return out;
}

}  // namespace velqa::screens
