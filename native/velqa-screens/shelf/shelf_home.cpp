// The wide library home on screen.
#include "velqa-screens/shelf/shelf_home.hpp"

#include "velqa-app/library/library.hpp"
#include "velqa-app/library/shelf.hpp"
#include "velqa-base/text.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/shelf/folder_tree.hpp"
#include "velqa-screens/shelf/shelf_body.hpp"
#include "velqa-screens/shelf/shelf_dialogs.hpp"
#include "velqa-screens/shelf/shelf_icons.hpp"
#include "velqa-screens/shelf/shelf_search.hpp"
#include "velqa-screens/shelf/shelf_widgets.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/text.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>

namespace velqa::screens {

using ui::Align2;
using ui::align_rect;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::Galley;
using ui::is_liquid_light;
using ui::opaque;
using ui::Painter;
using ui::palette_accent_veil;
using ui::premultiplied;
using ui::Rect;
using ui::Response;
using ui::TextWrap;
using ui::Ui;
using ui::WidgetRole;

namespace {

// `on_accent` is the ink for text lying on an `accent` fill, `faint` marks inactive tiles and
// placeholder texts, and `veil` draws the thin rules and chip outlines.
struct HomeColours {
    Color32 strong, secondary, faint, accent, on_accent, hover, veil;
};
// Both results are filled by position, so their order must follow the fields of HomeColours.
// Asking for the theme on each call lets a change of look show at once.
HomeColours home_colours() {
    if (is_liquid_light())
        return {opaque(24, 61, 52),    opaque(61, 95, 85),    opaque(70, 98, 90),   premultiplied(35, 115, 91, 217),
                opaque(255, 255, 255), opaque(241, 246, 243), palette_accent_veil()};
    return {opaque(242, 234, 214),
            opaque(169, 184, 173),
            opaque(127, 147, 136),
            premultiplied(219, 192, 124, 217),
            opaque(26, 42, 34),
            opaque(22, 41, 34),
            premultiplied(197, 166, 106, 56)};
}

// `text` and `folder` must be what the dialog's body expects: a shelf key for Actions, the joined
// topics for Tag, a folder id for Move. Kinds that need neither leave the defaults.
ShelfDialog dialog_of(ShelfDialog::Kind kind, std::string text = {}, std::uint32_t folder = 0) {
    ShelfDialog d;
    d.kind = kind;
    d.text = std::move(text);
    d.folder = folder;
    return d;
}

// The title block is placed from the left edge and the controls from the right, so the space
// between them takes up the changes in width.
void header(ShelfState& s, Ui& ui, Rect c, bool import_running, std::vector<ShelfCommand>& commands) {
    const HomeColours k = home_colours();
    const float l = c.min.x, t = c.min.y, r = c.max.x, w = c.width();
    {
        Painter p = ui.painter();
        paint_shelf_icon(p, ShelfIcon::Book, k.strong, l + 46.0f, t + 37.0f, 40.0f);
        paint_shelf_text(p, {{l + 86.0f, t + 10.0f}, {l + 446.0f, t + 42.0f}}, "Thư viện kỳ phổ", heading_font(26.0f),
                         k.strong, kShelfLeftCentre);
        paint_shelf_text(p, {{l + 86.0f, t + 40.0f}, {l + 446.0f, t + 62.0f}},
                         "Lưu trữ  •  Học tập  •  Tiến bộ mỗi ngày", FontId{14.5f}, k.secondary, kShelfLeftCentre);
    }
    // The search field takes 27 percent of the width within 300 to 440 points: a width of 1400
    // gives 378, 1000 is raised to 300 and 1800 is cut to 440. It ends 132 points before the right
    // edge, which leaves room for the two buttons.
    const float sw = std::clamp(0.27f * w, 300.0f, 440.0f);
    shelf_search_field(s, ui, {{r - sw - 132.0f, t + 15.0f}, {r - 132.0f, t + 61.0f}},
                       "Tìm thư mục, tập kỳ phổ, bài học...", ui.ctx().time());
    // Has to match the id under which the search field's editor is registered, or the focus test
    // below would never succeed.
    const std::string editor = "##editor-" + std::string(kShelfSearchEditorId);
    // Putting the cursor into the field turns on the search over everything, but not while a
    // results view is already open.
    if (ImGui::GetActiveID() == ImGui::GetID(editor.c_str()) && !s.search_results) s.search_everywhere = true;
    // The button is off if either the caller reports a running import or the state has one marked
    // as started.
    if (shelf_button(ui, {{r - 120.0f, t + 15.0f}, {r - 66.0f, t + 61.0f}}, "", ShelfIcon::FilePlus, false,
                     !import_running && !s.import_started))
        commands.emplace_back(ImportFilesInto{s.folder});
    if (shelf_icon_button(ui, {{r - 58.0f, t + 15.0f}, {r - 12.0f, t + 61.0f}}, ShelfIcon::MoreHorizontal,
                          "Quản lý kho", k.strong))
        s.dialog = dialog_of(ShelfDialog::Kind::LibraryMenu);
}

struct TabSpec {
    ShelfTab tab;
    ShelfIcon icon;
};
// The order here is the order on screen, top to bottom. left_column loops over a fixed four
// entries, so its bound has to change together with this table.
constexpr TabSpec kTabs[] = {{ShelfTab::MyShelf, ShelfIcon::Person},
                             {ShelfTab::Shared, ShelfIcon::People},
                             {ShelfTab::Recent, ShelfIcon::Clock},
                             {ShelfTab::Bookmarks, ShelfIcon::BookmarkFilled}};

// Stacks the tabs, a rule, the folder heading and the tree from the top down; the tree gets
// whatever height is left.
void left_column(ShelfState& s, Ui& ui, const ShelfLibrary& lib, Rect col) {
    const HomeColours k = home_colours();
    const float left = col.min.x, right = col.max.x, y0 = col.min.y;
    {
        Painter p = ui.painter();
        paint_shelf_card(p, col, 14.0f);
        paint_shelf_text(p, Rect::from_min_size({left + 18.0f, y0 + 14.0f}, {col.width() - 36.0f, 40.0f}), "Thư viện",
                         heading_font(25.0f), k.strong, kShelfLeftCentre);
    }
    float last_bottom = y0 + 66.0f;
    for (std::size_t i = 0; i < 4; ++i) {
        const TabSpec& tab = kTabs[i];
        // Rows are 46 high and start every 52 points. The fourth runs from 222 to 268 below the
        // top, which puts the rule at 276 and the top of the tree at 332.
        const Rect row{{left + 10.0f, y0 + 66.0f + 52.0f * float(i)}, {right - 10.0f, y0 + 112.0f + 52.0f * float(i)}};
        last_bottom = row.max.y;
        const std::string_view label = shelf_tab_label(tab.tab);
        const Response r = shelf_hit_area(ui, row, "tab", label);
        const bool current = s.tab == tab.tab;
        Painter p = ui.painter();
        Color32 ink = k.strong;
        // The current tab keeps its accent fill and shows no hover tint, since clicking it has no
        // effect.
        if (current) {
            p.rect_filled(row, CornerRadius::same(10), k.accent);
            ink = k.on_accent;
        } else if (r.hovered) {
            p.rect_filled(row, CornerRadius::same(10), k.hover);
        }
        paint_shelf_icon(p, tab.icon, ink, row.min.x + 26.0f, row.center().y, 22.0f);
        paint_shelf_text(p, {{row.min.x + 56.0f, row.min.y}, row.max}, label, FontId{16.5f}, ink, kShelfLeftCentre);
        // A click on the tab already open is ignored, so the switch and whatever it resets do not
        // run again.
        if (r.clicked && !current) shelf_switch_tab(s, tab.tab);
    }
    const float sep = last_bottom + 8.0f;
    {
        Painter p = ui.painter();
        p.hline(left + 12.0f, right - 12.0f, sep, {1.0f, k.veil});
        paint_shelf_text(p, Rect::from_min_size({left + 18.0f, sep + 14.0f}, {160.0f, 32.0f}), "Thư mục", FontId{17.0f},
                         k.strong, kShelfLeftCentre);
    }
    // The dialog carries no parent id. name_dialog_buttons takes the folder shown by the state
    // when the name is confirmed.
    if (shelf_icon_button(ui, Rect::from_center_size({right - 30.0f, sep + 30.0f}, {36.0f, 36.0f}), ShelfIcon::Plus,
                          "Tạo thư mục", k.strong))
        s.dialog = dialog_of(ShelfDialog::Kind::NewFolder);
    // The bottom edge is never placed above the top one, so a very low column gives the tree an
    // empty area and not a negative height.
    if (lib.library.active.container.storage)
        folder_tree(ui, {{left + 6.0f, sep + 56.0f}, {right - 6.0f, std::max(sep + 56.0f, col.max.y - 8.0f)}}, s,
                    lib.library.active);
}

void separator(Painter& p, float left, float right, float y) { p.hline(left, right, y, {1.0f, home_colours().veil}); }

// The rows' label and value columns. At 0.42 / 0.52 of the card the labels fit
// only a wide card: a narrower one measures its widest label and gives the value the rest.
struct InfoColumns {
    // Absolute x positions on the screen, not widths or offsets within the card.
    float label = 0.0f, value = 0.0f;
};

// right_column takes these by index for its three rows, and info_columns measures the same array,
// so the drawn and the measured labels cannot drift apart.
constexpr std::array<std::string_view, 3> kInfoLabels{"Vị trí", "Trạng thái", "Đang đọc"};

InfoColumns info_columns(Painter& p, Rect card) {
    const float w = card.width();
    float widest = 0.0f;
    for (const std::string_view l : kInfoLabels)
        widest = std::max(widest, p.layout(l, FontId{14.0f}, 0.0f, TextWrap::None).size.x);
    // At a width of 400 the limit is 168, so labels up to 110 wide keep the wide layout with
    // values at 208. At 300 the limit is 126: a label of 72 needs 130, so labels move to 40 and
    // values start at 40 + 72 + 14 = 126.
    if (58.0f + widest <= 0.42f * w) return {card.min.x + 58.0f, card.min.x + 0.52f * w};
    return {card.min.x + 40.0f, card.min.x + 40.0f + widest + 14.0f};
}

void info_row(Painter& p, Rect card, InfoColumns cols, float y, ShelfIcon icon, std::string_view label,
              std::string_view value) {
    const HomeColours k = home_colours();
    // The icon covers 13 to 31 points from the card's edge, which stays clear of the labels even
    // at the narrow layout's 40. The label box below ends 8 points before the value.
    paint_shelf_icon(p, icon, k.secondary, card.min.x + 13.0f + 9.0f, y + 13.0f, 18.0f);
    paint_shelf_text(p, {{cols.label, y}, {cols.value - 8.0f, y + 26.0f}}, label, FontId{14.0f}, k.secondary,
                     kShelfLeftCentre);
    paint_shelf_text(p, {{cols.value, y}, {card.max.x - 16.0f, y + 26.0f}}, value, FontId{14.5f}, k.strong,
                     kShelfLeftCentre);
}

// One tile of the action row; true when clicked while active.
bool action_tile(Ui& ui, Rect r, ShelfIcon icon, std::string_view label, bool active) {
    const HomeColours k = home_colours();
    // An inactive tile gets no hit area and keeps an empty response, so it can neither hover nor
    // be clicked. It is still reported to the context with note_widget, as the hit area is not
    // there to stand for it.
    const Response hit = active ? shelf_hit_area(ui, r, "info-action", label) : Response{};
    if (!active) ui.ctx().note_widget({std::string(label), WidgetRole::Button, r, false, false, 0});
    Painter p = ui.painter();
    if (hit.hovered) p.rect_filled(r, CornerRadius::same(10), k.hover);
    const Color32 ink = active ? k.strong : k.faint;
    paint_shelf_icon(p, icon, ink, r.center().x, r.min.y + 20.0f, 20.0f);
    // The label may reach into the gaps beside the tile; a narrow card's row sets it smaller.
    const Rect text{{r.min.x - 4.0f, r.min.y + 40.0f}, {r.max.x + 4.0f, r.min.y + 60.0f}};
    // Measured at the larger size against the widened box. In a card 360 wide a tile is 76 and its
    // text box 84, so a label over 84 is set at 12.
    const bool fits = p.layout(label, FontId{13.0f}, 0.0f, TextWrap::None).size.x <= text.width();
    paint_shelf_text(p, text, label, FontId{fits ? 13.0f : 12.0f}, ink, kShelfCentre);
    return active && hit.clicked;
}

// Details run downward from the top with `y`, while the buttons and tiles are placed upward from
// the bottom edge. The height budget decides which optional parts appear between them.
void right_column(ShelfState& s, Ui& ui, const ShelfLibrary& lib, Rect card, std::vector<ShelfCommand>& commands) {
    const HomeColours k = home_colours();
    tsb::TsbLibrary& active = lib.library.active;
    const float left = card.min.x, right = card.max.x, y0 = card.min.y, y1 = card.max.y, w = card.width();
    {
        Painter p = ui.painter();
        paint_shelf_card(p, card, 14.0f);
        paint_shelf_text(p, Rect::from_min_size({left + 20.0f, y0 + 14.0f}, {w - 80.0f, 40.0f}), "Thông tin tập",
                         heading_font(23.0f), k.strong, kShelfLeftCentre);
    }
    // No selection and a key that cannot be parsed end the same way, with the hint instead of the
    // details.
    const std::optional<app::ShelfKey> key = s.selected ? base::parse_shelf_key(*s.selected) : std::nullopt;
    std::optional<app::ShelfItem> item;
    if (key && active.container.storage) {
        // Fills the cache that build_shelf_item reads on the next line.
        load_folder_collections(s, lib.library);
        item = app::build_shelf_item(s.collection_cache, active, *key);
    }
    // Past this return both `item` and `key` hold a value, since an item is only built from a
    // parsed key. The code below uses them without further tests.
    if (!item) {
        Painter p = ui.painter();
        const Galley g = p.layout("Chọn một tập để xem thông tin.", FontId{15.0f}, w - 48.0f, TextWrap::Wrap);
        p.galley(align_rect(Align2::center_center(), card.center(), g.size).min, g, k.faint);
        return;
    }
    if (shelf_icon_button(ui, Rect::from_min_size({right - 54.0f, y0 + 12.0f}, {44.0f, 44.0f}),
                          ShelfIcon::MoreHorizontal, "Thao tác tập", k.strong))
        s.dialog = dialog_of(ShelfDialog::Kind::Actions, item->key);

    const bool has_detail = !item->author.empty();
    // Trimmed first, so a note made of spaces claims no room in the budget.
    const std::string note(base::trim_white_space(item->note));
    const ShelfInfoBudget budget = shelf_info_budget(card.height(), has_detail, !note.empty());
    Painter p = ui.painter();
    float y = y0 + 66.0f;
    // Without loaded textures the cover is skipped and `y` does not move, so the title rises into
    // its place.
    if (budget.cover > 0.0f && s.shelf_textures) {
        // Keeps the 210 to 224 proportion of the cover: a height of 112 gives a width of 105.
        const float cw = budget.cover * 210.0f / 224.0f;
        // Cover values up to 1 use texture 1, 2 uses texture 2 and anything higher texture 3, so
        // an unexpected value still picks one of these three.
        const std::size_t tex = item->cover <= 1 ? 1 : item->cover == 2 ? 2 : 3;
        p.image((*s.shelf_textures)[tex].id(), Rect::from_min_size({card.center().x - cw / 2, y}, {cw, budget.cover}),
                {{0, 0}, {1, 1}}, opaque(255, 255, 255));
        y += budget.cover + 12.0f;
    }
    paint_shelf_text(p, {{left + 20.0f, y}, {right - 20.0f, y + 36.0f}}, item->title, heading_font(24.0f), k.strong,
                     kShelfLeftCentre);
    y += 40.0f;
    if (has_detail) {
        paint_shelf_icon(p, ShelfIcon::Person, k.secondary, left + 31.0f, y + 13.0f, 18.0f);
        paint_shelf_text(p, {{left + 60.0f, y}, {right - 16.0f, y + 26.0f}}, item->author, FontId{15.5f}, k.strong,
                         kShelfLeftCentre);
        y += 32.0f;
    }
    paint_shelf_icon(p, ShelfIcon::Book, k.secondary, left + 31.0f, y + 13.0f, 18.0f);
    std::string count = fmt::format("{} {}", item->game_count, item->unit);
    // The chapter part is left out at zero. With 12 games, the unit \"ván\" and 3 chapters the
    // line reads \"12 ván  •  3 chương\".
    if (item->section_count != 0) count += fmt::format("  •  {} chương", item->section_count);
    paint_shelf_text(p, {{left + 60.0f, y}, {right - 16.0f, y + 26.0f}}, count, FontId{15.5f}, k.strong,
                     kShelfLeftCentre);
    y += 32.0f;
    if (budget.note) {
        paint_shelf_icon(p, ShelfIcon::File, k.secondary, left + 31.0f, y + 11.0f, 18.0f);
        // The wrap width leaves 60 points on the left for the icon and 20 on the right. The
        // laid-out height then moves `y`, so a longer note pushes the rows below it down.
        const Galley g = p.layout(note, FontId{14.5f}, w - 80.0f, TextWrap::Wrap);
        const float h = g.size.y;
        p.galley({left + 60.0f, y}, g, k.secondary);
        y += h + 12.0f;
    }
    separator(p, left + 16.0f, right - 16.0f, y);
    y += 8.0f;
    // Loaded the first time a collection is shown and kept in the state afterwards, so the file is
    // not read every frame. It must be there before the reading row uses it.
    if (!s.reading) s.reading = app::load_reading_state(lib.data_dir);
    const std::vector<app::SectionRange> sections = app::collection_section_ranges(active, *key);
    const InfoColumns cols = info_columns(p, card);
    // An empty path means the top level and shows the library's name; otherwise the folder names
    // are joined, as in \"A / B\".
    info_row(p, card, cols, y, ShelfIcon::Folder, kInfoLabels[0], item->path.empty() ? std::string("Thư viện") : [&] {
        std::string out;
        for (const std::string& n : item->path) out += (out.empty() ? "" : " / ") + n;
        return out;
    }());
    info_row(p, card, cols, y + 34.0f, ShelfIcon::CheckCircle, kInfoLabels[1], "Đã có trên thiết bị");
    info_row(p, card, cols, y + 68.0f, ShelfIcon::Book, kInfoLabels[2],
             shelf_reading_text(*item, *s.reading, sections));
    // Three rows at a step of 34 points.
    y += 102.0f;
    if (budget.topics) {
        separator(p, left + 16.0f, right - 16.0f, y);
        y += 4.0f;
        paint_shelf_icon(p, ShelfIcon::Tag, k.secondary, left + 31.0f, y + 18.0f, 18.0f);
        paint_shelf_text(p, Rect::from_min_size({left + 50.0f, y}, {70.0f, 36.0f}), "Chủ đề", FontId{15.0f},
                         k.secondary, kShelfLeftCentre);
        if (item->tags.empty()) {
            paint_shelf_text(p, {{left + 132.0f, y}, {right - 16.0f, y + 36.0f}}, "Chưa gắn thẻ", FontId{15.0f},
                             k.faint, kShelfLeftCentre);
        } else {
            std::vector<float> widths;
            // Each chip is its text plus 10 points on either side. The font must be the one used
            // for painting below, or texts and chips would not match.
            for (const std::string& t : item->tags)
                widths.push_back(p.layout(t, FontId{14.0f}, 0.0f, TextWrap::None).size.x + 20.0f);
            // Only the first `n` chips are drawn. Texts of 40 and 30 give chips of 60 and 50,
            // lying at 132 to 192 and 200 to 250 from the card's left edge.
            const std::size_t n = shelf_topic_chip_count(widths, left + 132.0f, right - 16.0f);
            float x = left + 132.0f;
            for (std::size_t i = 0; i < n; ++i) {
                const Rect chip{{x, y + 4.0f}, {x + widths[i], y + 32.0f}};
                p.rect(chip, CornerRadius::same(14), Color32{}, {1.0f, k.veil});
                paint_shelf_text(p, chip, item->tags[i], FontId{14.0f}, k.strong, kShelfCentre);
                // Chips are only painted, so they are reported to the context by hand.
                ui.ctx().note_widget({item->tags[i], WidgetRole::Label, chip, true, false, 0});
                x += widths[i] + 8.0f;
            }
        }
    }

    // The number form of the key's kind that shelf_open_collection takes; open_at in the dialogs
    // passes the same values.
    const std::uint8_t kind = key->kind == app::ShelfKeyKind::Folder ? 0 : 1;
    if (shelf_button(ui, {{left + 16.0f, y1 - 206.0f}, {right - 16.0f, y1 - 156.0f}}, "Mở tập kỳ phổ", ShelfIcon::Book,
                     true, true))
        shelf_open_collection(s, lib, kind, key->number, false, 0, false);
    if (shelf_button(ui, {{left + 16.0f, y1 - 146.0f}, {right - 16.0f, y1 - 98.0f}}, "Mục lục", ShelfIcon::List, false,
                     true))
        shelf_open_collection(s, lib, kind, key->number, false, 0, true);
    const bool folder_key = kind == 0;
    // Takes off 16 points of margin on each side and three gaps of 8, so a card of 360 gives tiles
    // of 76.
    const float tw = (w - 32.0f - 24.0f) / 4.0f;
    // The position in this array is what the switch below acts on, so entries and cases must be
    // reordered together.
    struct Tile {
        ShelfIcon icon;
        std::string_view label;
    } tiles[] = {{ShelfIcon::FolderMove, "Di chuyển"},
                 {ShelfIcon::Tag, "Gắn thẻ"},
                 {ShelfIcon::Share, "Chia sẻ"},
                 {ShelfIcon::MoreHorizontal, "Khác"}};
    for (std::size_t i = 0; i < 4; ++i) {
        const float x = left + 16.0f + float(i) * (tw + 8.0f);
        const Rect r{{x, y1 - 82.0f}, {x + tw, y1 - 22.0f}};
        // Moving, tagging and sharing need a folder key; the last tile only opens the action menu
        // and stays active for other keys too.
        if (!action_tile(ui, r, tiles[i].icon, tiles[i].label, folder_key || i == 3)) continue;
        switch (i) {
            case 0: s.dialog = dialog_of(ShelfDialog::Kind::Move, {}, key->number); break;
            // Starts the tag dialog with the present topics as one line of text, which
            // split_topics takes apart again on saving.
            case 1: s.dialog = dialog_of(ShelfDialog::Kind::Tag, join_topics(*item), key->number); break;
            case 2: commands.emplace_back(ShareCollection{item->key}); break;
            default: s.dialog = dialog_of(ShelfDialog::Kind::Actions, item->key); break;
        }
    }
}

}  // namespace

// The header and the left column run first, so a new search text, tab or folder already counts
// when the results are built. Without storage `results` stays empty. The right column comes last
// and shows the selection as the body left it.
void shelf_home_screen(ShelfState& s, Ui& ui, const ShelfLibrary& lib, Rect content, bool import_running,
                       std::vector<ShelfCommand>& commands) {
    header(s, ui, content, import_running, commands);
    const ShelfHomeColumns cols = shelf_home_columns(content);
    left_column(s, ui, lib, cols.left);
    std::optional<ShelfSearchResults> results;
    if (lib.library.active.container.storage)
        results = build_shelf_search_results(s, lib.library.active, ui.ctx().time());
    shelf_body(s, ui, lib, cols.middle, results, import_running, commands);
    right_column(s, ui, lib, cols.right, commands);
}

}  // namespace velqa::screens
