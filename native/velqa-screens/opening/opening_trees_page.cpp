// The trees pages: the wide landing page with its list card and information column, and the
// column page of the narrow layout.
#include "velqa-screens/opening/opening_trees_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "velqa-base/text.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/opening/opening_lists.hpp"
#include "velqa-screens/opening/openingui_chrome.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"
#include "velqa-ui/panels.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::Context;
using ui::CornerRadius;
using ui::FontId;
using ui::FrameStyle;
using ui::Galley;
using ui::is_liquid_light;
using ui::kPrimary;
using ui::kSecondary;
using ui::load_theme_atlases;
using ui::Margin;
using ui::opaque;
using ui::paint_card_panel;
using ui::paint_list_panel;
using ui::paint_screen_backdrop;
using ui::Painter;
using ui::palette_accent_veil_soft;
using ui::palette_ink;
using ui::premultiplied;
using ui::Rect;
using ui::Response;
using ui::scroll_area;
using ui::Sense;
using ui::Stroke;
using ui::TextWrap;
using ui::themed_button;
using ui::ThemeTextures;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;

// Splits the page below a 150 high heading into the list on the left and the information column on
// the right, with the board hole at the foot of that column. For a page of 1200 by 800 at the
// origin, the column is 398.5 wide from x 787.5 to 1186, the list runs from 14 to 773.5, and both
// span y 150 to 786.
TreesPageGeometry trees_page_geometry(Rect r) {
    const float left = r.min.x + 14.0f, right = r.max.x - 14.0f;
    const float top = r.min.y + 150.0f, bottom = r.max.y - 14.0f;
    // The column takes 34% of the usable width, held at 340 when that width is under 1000 and at
    // 480 from about 1412.
    const float w = std::clamp(0.34f * (right - left), 340.0f, 480.0f);
    TreesPageGeometry g;
    g.info = Rect{{right - w, top}, {right, bottom}};
    g.list = Rect{{left, top}, {g.info.min.x - 14.0f, bottom}};
    // `s` is the board's width; its height is 1.1 times that. It is limited by 24 of margin on
    // each side and by 45% of the column's height: a column 636 high allows a board 286 high and
    // so 260 wide. The floor of 0 covers pages too short to leave the column any height.
    const float s = std::max(0.0f, std::min(w - 48.0f, 0.45f * (bottom - top) / 1.1f));
    const float cx = g.info.center().x;
    g.board = Rect{{cx - s / 2.0f, bottom - 24.0f - 1.1f * s}, {cx + s / 2.0f, bottom - 24.0f}};
    return g;
}

Rect trees_page_row(Rect list, std::size_t i) {
    // The step of 162 is a row of 150 and a gap of 12. Row 0 starts 92 below the card's top, which
    // leaves room for the create button and the search field.
    const float y = list.min.y + 92.0f + 162.0f * float(i);
    return Rect{{list.min.x + 20.0f, y}, {list.max.x - 20.0f, y + 150.0f}};
}

// Counts whole rows only, and never more than `listed`. The lowest 70 of the card stay free for
// the back button and the range text. A card 636 high has its limit at 566, exactly where row 2
// ends, so three rows fit.
std::size_t trees_page_rows_fitting(Rect list, std::size_t listed) {
    std::size_t n = 0;
    while (n < listed && trees_page_row(list, n).max.y <= list.max.y - 70.0f) ++n;
    return n;
}

// Returns indexes into `trees`, not copies, so the result is good only while that vector stays
// unchanged. Walking from the back puts the entries added last first: three matching trees give 2,
// 1, 0.
std::vector<std::size_t> filter_trees(const std::vector<app::OpeningTree>& trees, std::string_view search) {
    std::vector<std::size_t> out;
    out.reserve(trees.size());
    // The index is unsigned, so it is tested before the decrement; the loop ends after entry 0 and
    // an empty list never enters it.
    for (std::size_t i = trees.size(); i-- > 0;)
        if (app::opening_tree_matches(trees[i], search)) out.push_back(i);
    return out;
}

std::optional<std::string> repaired_selection(const std::vector<app::OpeningTree>& trees,
                                              const std::vector<std::size_t>& listed,
                                              const std::optional<std::string>& selected) {
    // A selection survives only while its tree is listed. When a search hides it, the first listed
    // tree replaces it, and clearing the search does not bring the old one back because the caller
    // stores the result.
    if (selected)
        for (std::size_t i : listed)
            if (trees[i].id == *selected) return selected;
    if (listed.empty()) return std::nullopt;
    return trees[listed.front()].id;
}

std::size_t trees_first_row(std::size_t first, float notches, std::size_t listed, std::size_t fitting) {
    // The highest first row that still fills the card. It is 0 when everything fits, which also
    // keeps the unsigned subtraction from wrapping.
    const std::size_t last = listed > fitting ? listed - fitting : 0;
    // Up shows earlier rows; a part of a notch still moves one row.
    const long step = static_cast<long>(std::ceil(std::fabs(notches))) * (notches > 0.0f ? -1 : 1);
    // The old position is pulled into range before the step, since a search may have shortened the
    // list. With 7 listed and 3 fitting, `last` is 4: a stored 20 and one notch up give 3, where
    // stepping first would leave 4 and the wheel would seem dead. The sum is signed so that a step
    // above row 0 becomes -1 and is clamped.
    const long moved = static_cast<long>(std::min(first, last)) + step;
    return static_cast<std::size_t>(std::clamp<long>(moved, 0, static_cast<long>(last)));
}

// Picks the place and form of the edit button. `side_right` is where the side label ends, and the
// button must not run into it.
TreesEditButton trees_row_edit_button(Rect row, float side_right) {
    const float x1 = row.max.x, y0 = row.min.y, y1 = row.max.y;
    if (trees_row_is_wide(row)) return {{{x1 - 530.0f, y1 - 62.0f}, {x1 - 360.0f, y1 - 14.0f}}, true};
    // In a row 150 high this slot is 130 wide and 34 high, between the training button above and
    // the switch below.
    const Rect under{{x1 - 144.0f, y0 + 60.0f}, {x1 - 14.0f, y1 - 56.0f}};
    if (side_right + 8.0f <= under.min.x) return {under, true};
    // Without room for the label, the button shrinks to its height plus 12 and keeps its right
    // edge. In a row ending at x 700 the slot starts at 556: a side label ending at 548 keeps the
    // text, one ending at 549 gives an icon from 640 to 686.
    return {{{x1 - 14.0f - under.height() - 12.0f, under.min.y}, under.max}, false};
}

namespace {

// Both icon rectangles are fractions of the atlas, an eighth of its width and a fifth of its
// height, so they hold at any atlas resolution but depend on that grid.
constexpr Rect kSearchIconUv{{0.75f, 0.0f}, {0.875f, 0.2f}};
constexpr Rect kMoveIconUv{{0.25f, 0.0f}, {0.375f, 0.2f}};

void atlas_icon(Painter& p, const ThemeTextures& atlases, Rect uv, Vec2 centre, float side, Color32 tint) {
    // With no atlas loaded the icon is left out, and the text beside it is still drawn.
    if (!atlases.icons) return;
    p.image(atlases.icons.id(), Rect::from_center_size(centre, {side, side}), uv, tint);
}

// Cuts the board hole as trainer_board_hole does, but with the screen backdrop, and it does not
// report the hole. The caller has to set `board_visible` and `board_viewport` itself.
void paint_page_strips(const OpeningScreenState& state, Painter& p, Rect window, Rect hole) {
    for (const Rect& strip : strips_around(window, hole)) {
        Painter clipped = p.with_clip_rect(strip.intersect(p.clip_rect()));
        paint_screen_backdrop(state.atlases, clipped, window, {0.5f, 0.5f}, 0.0f);
    }
}

std::string_view side_text(bool red) { return red ? "Học phía Đỏ" : "Học phía Đen"; }

void side_badge(Painter& p, Vec2 centre, bool red) {
    const bool light = is_liquid_light();
    const Color32 ring = red ? (light ? opaque(180, 40, 31) : opaque(201, 79, 60)) : opaque(74, 120, 160);
    p.circle(centre, 19.0f, opaque(234, 221, 188), {1.5f, ring});
    p.text(centre, Align2::center_center(), red ? "帥" : "將", FontId{22.0f},
           red ? opaque(180, 34, 28) : opaque(26, 26, 24));
    // The label starts 32 right of the badge's centre, in size 18. tree_row repeats both numbers
    // to work out where the label ends, so they have to change together.
    p.text({centre.x + 32.0f, centre.y}, Align2::left_center(), side_text(red), FontId{18.0f},
           red ? opaque(224, 106, 88) : opaque(127, 176, 224));
}

// A tree's name in the heading font at `size`, smaller (down to 18) where that holds it whole
// in `room`; cut only when even that does not.
Galley fitted_name(const Painter& p, const std::string& name, float size, float room) {
    // On a very narrow row the room worked out by the caller can be negative, so it is raised to 1
    // before it serves as a width.
    room = std::max(room, 1.0f);
    // Sizes fall by 2 and stop above 18: a start of 26 tries 26, 24, 22 and 20. The return below
    // the loop handles 18 itself, whether the name fits there or is cut.
    for (float s = size; s > 18.0f; s -= 2.0f) {
        Galley g = p.layout(name, heading_font(s), 0.0f, TextWrap::None);
        if (g.size.x <= room) return g;
    }
    return p.layout(name, heading_font(18.0f), room, TextWrap::Truncate);
}

void preview_in(Painter& p, const record::RecordNode& root, float left, float right, float top, float room) {
    const unsigned d = preview_depth(root, 3);
    // The levels share the height but lie at most 70 apart: a room of 78 gives 26 for three levels
    // and 70 for one. A tree without moves has depth 0 and must not reach the division.
    const float step = d == 0 ? 0.0f : std::min(room / float(d), 70.0f);
    draw_tree_preview(p, root, 3, true, std::nullopt, left, right, top, step);
}

// One row of the list card; true when the row itself (not a button) was clicked.
bool tree_row(Ui& ui, OpeningScreenState& state, const app::OpeningWorkspace& ws, const app::OpeningTree& tree,
              Rect row, OpeningCommands& commands) {
    bool selected_here = false;
    // The button labels and the switch id are the same in every row, so the tree's id keeps the
    // widgets of different rows apart.
    ui.with_id(tree.id, [&](Ui& u) {
        const std::string tree_name = app::opening_tree_name(tree);
        // The row is registered before its buttons and with a sense that lets them take the clicks
        // that land on them. A plain click sense here could turn a button press into a selection
        // as well.
        const Response area = u.interact(row, u.id_of("##tree-row"), Sense::clicks_under_others(), tree_name,
                                         WidgetRole::Button, state.selected_tree_id == tree.id);
        const float x0 = row.min.x, x1 = row.max.x, y0 = row.min.y, y1 = row.max.y;
        Painter p = u.painter();
        // This is the selection from before the row's own click. The caller stores a click only
        // after the row is drawn, so the thicker outline follows one frame later.
        const bool selected = state.selected_tree_id == tree.id;
        p.rect(row, CornerRadius::same(6), palette_ink(),
               selected ? Stroke{2.0f, trees_accent.pick()} : Stroke{1.0f, palette_accent_veil_soft()});
        const Rect box = Rect::from_min_size({x0 + 10.0f, y0 + 10.0f}, {180.0f, 130.0f});
        p.rect_filled(box, CornerRadius::same(6), trees_preview_fill.pick());
        preview_in(p, tree.record.root, x0 + 18.0f, x0 + 182.0f, y0 + 36.0f, 78.0f);
        // The name stops short of the buttons of the upper band; a narrow row keeps only
        // "Luyện" there, so the name has the room it needs.
        const float name_room = (trees_row_is_wide(row) ? x1 - 322.0f : x1 - 144.0f) - 10.0f - (x0 + 210.0f);
        // The room runs from x0 + 210 to 10 before the first button. A wide row 800 across leaves
        // 258 for the name.
        const Galley name = fitted_name(p, tree_name, 26.0f, name_room);
        const float name_h = name.size.y;
        p.galley({x0 + 210.0f, y0 + 30.0f - name_h / 2.0f}, name, trees_title.pick());
        side_badge(p, {x0 + 230.0f, y0 + 72.0f}, tree.human_red);
        atlas_icon(p, state.atlases, kMoveIconUv, {x0 + 230.0f, y0 + 112.0f}, 24.0f, trees_muted.pick());
        // Laid out before it is drawn because its width also decides, further down, where the
        // label of the switch can go.
        const Galley moves =
            p.layout(fmt::format("{} nước", tree_move_count(tree)), FontId{16.0f}, 0.0f, TextWrap::None);
        p.galley({x0 + 252.0f, y0 + 112.0f - moves.size.y / 2.0f}, moves, trees_muted.pick());

        const bool wide = trees_row_is_wide(row);
        const auto button = [&](std::string_view label, std::uint8_t icon, GlyphTone tone, Rect r) {
            return round_glyph_button(u, state.atlases, r, label, icon, tone, true).clicked;
        };
        const float band_top = y0 + 10.0f, band_bottom = y0 + 54.0f;
        // The order of the two commands matters. The shell applies them in turn and stops at the
        // first failure, so a tree that fails to open starts no training.
        if (button("Luyện", 20, 0, Rect{{x1 - 144.0f, band_top}, {x1 - 14.0f, band_bottom}})) {
            commands.emplace_back(app::OpenTree{tree.id});
            commands.emplace_back(app::TrainingCommand{0, 1});
        }
        if (wide) {
            if (button("Ôn hôm nay", 15, 1, Rect{{x1 - 322.0f, band_top}, {x1 - 152.0f, band_bottom}})) {
                commands.emplace_back(app::OpenTree{tree.id});
                commands.emplace_back(app::TrainingCommand{2, 0});
            }
        }
        // 262 is the badge centre at 230 plus the label's offset of 32.
        const float side_right =
            x0 + 262.0f + p.layout(std::string(side_text(tree.human_red)), FontId{18.0f}, 0.0f, TextWrap::None).size.x;
        const TreesEditButton edit = trees_row_edit_button(row, side_right);
        const Response edited =
            round_glyph_button(u, state.atlases, edit.rect, edit.labelled ? "Chỉnh cây" : "", 2, 1, true, "Chỉnh cây");
        // The icon form shows no text, so the tooltip gives its name on hover.
        if (edited.hovered && !edit.labelled) ImGui::SetTooltip("Chỉnh cây");
        // Opens the tree without a training command, so once the shell has applied it the screen
        // falls through to the tree editor.
        if (edited.clicked) commands.emplace_back(app::OpenTree{tree.id});

        // Comes from the catalog, and a click below only queues a command. The switch therefore
        // moves once the shell has applied the change, not in the frame of the click.
        const bool applied = tree_applied(ws.catalog.battle, tree.id);
        // Where the label would run into the move count (narrow rows) it takes two lines; where
        // even those do not fit, one line under the move count.
        const float moves_right = x0 + 252.0f + moves.size.x + 16.0f;
        Galley apply = p.layout("Áp dụng khi đấu máy", FontId{15.0f}, 0.0f, TextWrap::None);
        // The label ends at x1 - 130, which is 22 before the switch. Suppose the row is 600 wide,
        // the move count ends its clearance at 328 and the single line is 150 wide: it would start
        // at 320 and collide, while a two-line form 90 wide starts at 380 and is taken.
        if (x1 - 130.0f - apply.size.x < moves_right) {
            Galley two = p.layout("Áp dụng\nkhi đấu máy", FontId{15.0f}, 0.0f, TextWrap::None);
            if (x1 - 130.0f - two.size.x >= moves_right) apply = std::move(two);
        }
        // Tested again because `apply` is replaced only when the two-line form fits. If neither
        // fits it is still the single line, which then goes below the move count.
        if (x1 - 130.0f - apply.size.x >= moves_right)
            p.galley({x1 - 130.0f - apply.size.x, y1 - 38.0f - apply.size.y / 2.0f}, apply, trees_title.pick());
        else
            p.galley({x0 + 210.0f, y1 - 12.0f - apply.size.y / 2.0f}, apply, trees_title.pick());
        const Rect track{{x1 - 108.0f, y1 - 53.0f}, {x1 - 52.0f, y1 - 23.0f}};
        const Response sw =
            u.interact(track, u.id_of("##apply-switch"), Sense::clicks(), "Áp dụng khi đấu máy", WidgetRole::Checkbox,
                       applied);
        // The track is 56 by 30, so a radius of 15 rounds its ends fully. The knob's centre sits
        // 15 from either end, and its radius of 11 leaves a rim of 4.
        p.rect_filled(track, CornerRadius::same(15), applied ? trees_accent.pick() : trees_switch_off);
        // The knob is dark only when the switch is on in the jade-dark theme, where the accent
        // under it is a light gold.
        const Color32 knob = applied && !is_liquid_light() ? opaque(29, 34, 20) : opaque(255, 255, 255);
        p.circle({applied ? x1 - 67.0f : x1 - 93.0f, y1 - 38.0f}, 11.0f, knob, {});
        if (sw.clicked) commands.emplace_back(apply_toggle_command(ws.catalog.battle, tree.id));
        selected_here = area.clicked;
    });
    return selected_here;
}

// Draws the selected tree's name, second line and preview above the board hole. It must run after
// the list, which may change the selection in the same frame.
void info_column(Painter& p, const OpeningScreenState& state, const app::OpeningWorkspace& ws,
                 const TreesPageGeometry& g) {
    const Rect& i = g.info;
    p.text({i.min.x + 22.0f, i.min.y + 22.0f}, Align2::left_center(), "Thông tin cây", FontId{18.0f},
           trees_heading.pick());
    p.hline(i.min.x + 22.0f, i.max.x - 22.0f, i.min.y + 54.0f, {1.0f, palette_accent_veil_soft()});
    const app::OpeningTree* tree = nullptr;
    for (const app::OpeningTree& t : ws.catalog.trees)
        if (state.selected_tree_id == t.id) tree = &t;
    // With nothing selected, as when a search matches no tree, only the heading and its rule are
    // drawn.
    if (!tree) return;
    const float cx = i.center().x;
    const Galley name = fitted_name(p, app::opening_tree_name(*tree), 28.0f, i.width() - 44.0f);
    p.galley({cx - name.size.x / 2.0f, i.min.y + 86.0f - name.size.y / 2.0f}, name, trees_title.pick());
    // The description, when set, is the second line.
    const std::string_view second = base::trim_white_space(tree->description);
    const Galley sub = p.layout(second.empty() ? std::string_view("Các nhánh khai cuộc đã lưu") : second, FontId{15.0f},
                                std::max(i.width() - 44.0f, 1.0f), TextWrap::Truncate);
    p.galley({cx - sub.size.x / 2.0f, i.min.y + 116.0f - sub.size.y / 2.0f}, sub, trees_muted.pick());
    // The preview takes what is left between the text and the board, with a gap of 14. In a 1200
    // by 800 page that is about 178 high; on short pages nothing is left and the box is dropped.
    const Rect box{{i.min.x + 22.0f, i.min.y + 134.0f}, {i.max.x - 22.0f, g.board.min.y - 14.0f}};
    if (box.height() <= 0.0f) return;
    p.rect(box, CornerRadius::same(6), trees_preview_fill.pick(), {1.0f, palette_accent_veil_soft()});
    // The preview keeps 32 clear at the top and at the bottom, so a box 178 high gives it 114, or
    // 38 a level for three levels.
    preview_in(p, tree->record.root, box.min.x + 14.0f, box.max.x - 14.0f, box.min.y + 32.0f, box.height() - 64.0f);
}

// The dialog edits a copy of the battle settings, so the catalog stays as it is while the user
// makes changes. The copy and the flag are set together, and the book list is requested on each
// opening; that request is carried out only after the frame.
void open_battle_settings(OpeningScreenState& state, const app::OpeningWorkspace& ws, OpeningCommands& commands) {
    state.battle_edit = ws.catalog.battle;
    state.battle_dialog_open = true;
    commands.emplace_back(app::ListBookSources{});
}

}  // namespace

// Paints from back to front: backdrop, panels, controls, then the information column. Within the
// list the order is search text, filter, selection, scroll position and rows, each step using the
// result of the one before.
OpeningCommands opening_trees_page(Ui& ui, OpeningScreenState& state, const app::OpeningWorkspace& ws, Rect r) {
    OpeningCommands commands;
    Context& ctx = ui.ctx();
    load_theme_atlases(state.atlases, ctx);
    const Rect window{{0.0f, 0.0f}, ctx.screen_size()};
    const TreesPageGeometry g = trees_page_geometry(r);
    Painter p = ui.painter();
    // The strips cover the whole window rather than `r`, so the areas of the top bar and the rail
    // have the backdrop behind them too.
    paint_page_strips(state, p, window, g.board);
    // Set by hand because this page cuts its hole with a different backdrop. The fractions refer
    // to the window, as the shell expects, though the hole was worked out from `r`.
    state.board_visible = 1;
    state.board_viewport = trainer_viewport_fractions(g.board, window.size());

    if (chevron_link_button(ui, state.atlases, {r.min.x + 24.0f, r.min.y + 6.0f}, {"Trang chủ", "Binh pháp"}))
        commands.emplace_back(app::CloseTrees{});
    p.text({r.min.x + 26.0f, r.min.y + 66.0f}, Align2::left_center(), "Binh pháp", heading_font(46.0f),
           trees_heading.pick());
    p.text({r.min.x + 28.0f, r.min.y + 110.0f}, Align2::left_center(), "Xây cây khai cuộc của riêng bạn",
           FontId{18.0f}, trees_title.pick());
    if (round_glyph_button(ui, state.atlases, Rect{{r.max.x - 302.0f, r.min.y + 54.0f}, {r.max.x - 26.0f, r.min.y + 106.0f}},
                           "Cây dùng khi đấu máy", 3, 1, true)
            .clicked)
        open_battle_settings(state, ws, commands);
    paint_card_panel(p, g.list, false);
    paint_list_panel(p, g.info, g.board);

    const Rect& l = g.list;
    if (round_glyph_button(ui, state.atlases, Rect{{l.min.x + 20.0f, l.min.y + 20.0f}, {l.min.x + 280.0f, l.min.y + 76.0f}},
                           "Tạo cây binh pháp", 7, 0, true)
            .clicked)
        commands.emplace_back(app::NewTree{});
    atlas_icon(p, state.atlases, kSearchIconUv, {l.min.x + 320.0f, l.min.y + 48.0f}, 22.0f, trees_muted.pick());
    // The field starts at 336 and ends 210 short of the card's right edge. On cards up to 666 wide
    // it stops shrinking and stays 120 wide.
    const Rect search{{l.min.x + 336.0f, l.min.y + 24.0f},
                      {l.min.x + 296.0f + std::max(l.width() - 506.0f, 160.0f), l.min.y + 72.0f}};
    // The text field lays itself out, unlike the rest of the page, so it needs a region of its
    // own. It edits `tree_search` before the filter below, and typing therefore narrows the list
    // in the same frame.
    trainer_region(ui, "tree-search", search,
                   [&](Ui& u) { (void)themed_text_field(u, state.tree_search, "Tìm cây binh pháp…"); });
    // The sort label (it names no choice) keeps clear of the field: on narrower cards it names
    // the order alone, on the narrowest it is left out.
    for (const char* label : {"Sắp xếp:  Mới nhất", "Mới nhất"}) {
        const Galley sort = p.layout(label, FontId{16.0f}, 0.0f, TextWrap::None);
        const float sort_left = l.max.x - 24.0f - sort.size.x;
        // Tries the longer label first and takes the first that leaves 12 after the field. Cards
        // over 666 wide give the label 174; a card 560 wide gives it 68.
        if (sort_left < search.max.x + 12.0f) continue;
        p.galley({sort_left, l.min.y + 48.0f - sort.size.y / 2.0f}, sort, trees_title.pick());
        break;
    }
    if (ws.load_error)
        p.text({l.min.x + 20.0f, l.min.y + 96.0f}, Align2::left_center(), *ws.load_error, FontId{14.0f},
               trees_accent.pick());

    const std::vector<std::size_t> listed = filter_trees(ws.catalog.trees, state.tree_search);
    // Stored back every frame, so neither a deleted tree nor one hidden by the search stays
    // selected.
    state.selected_tree_id = repaired_selection(ws.catalog.trees, listed, state.selected_tree_id);
    // Trees beyond the card are reached by the wheel, a row a notch, as the library's lists are.
    const std::size_t shown = trees_page_rows_fitting(l, listed.size());
    const ImGuiIO& io = ImGui::GetIO();
    // The wheel counts only over the card, so scrolling elsewhere leaves the list alone. ImGui
    // marks an absent mouse with an invalid position, which is ruled out before the rectangle
    // test.
    const bool over_list = ImGui::IsMousePosValid(&io.MousePos) && l.contains({io.MousePos.x, io.MousePos.y});
    // Called even when the wheel is still, because this is also what brings the position back into
    // range after the list has become shorter or the window taller.
    state.trees_first_row =
        trees_first_row(state.trees_first_row, over_list ? io.MouseWheel : 0.0f, listed.size(), shown);
    // The index below stays in range because the first row is at most the listed count less
    // `shown`.
    for (std::size_t i = 0; i < shown; ++i) {
        const app::OpeningTree& tree = ws.catalog.trees[listed[state.trees_first_row + i]];
        if (tree_row(ui, state, ws, tree, trees_page_row(l, i), commands)) state.selected_tree_id = tree.id;
    }
    // The numbers count from 1: with 7 listed, 3 shown and a first row of 3, the text reads 4–6 /
    // 7.
    if (shown < listed.size())
        p.text({l.max.x - 24.0f, l.max.y - 38.0f}, Align2::right_center(),
               fmt::format("{}–{} / {} cây · cuộn để xem thêm", state.trees_first_row + 1,
                           state.trees_first_row + shown, listed.size()),
               FontId{15.0f}, trees_muted.pick());
    if (listed.empty()) {
        const float cx = l.center().x;
        // An empty catalog and a search without a match are told apart by the catalog itself,
        // since `listed` is empty in both cases.
        p.text({cx, l.min.y + 200.0f}, Align2::center_center(),
               ws.catalog.trees.empty() ? "Chưa có cây binh pháp nào." : "Không tìm thấy cây phù hợp.", heading_font(24.0f),
               trees_title.pick());
        // A narrow card (at 900 wide) holds the hint on two centred lines rather than past its edges.
        Galley hint = p.layout("Tạo cây, đi các nước khai cuộc bạn muốn học, rồi bật \"Áp dụng khi đấu máy\".",
                               FontId{15.0f}, l.width() - 48.0f, TextWrap::Wrap);
        // Wrapped rows start at the left edge of the text block, so each is moved by half of its
        // own slack to centre it.
        for (ui::GalleyRow& row : hint.rows) row.offset.x = (hint.size.x - row.width) / 2.0f;
        // Placing the block by half of its first row keeps that row centred at 238 however many
        // follow. A hint of two rows and 40 high starts at 228.
        const float first_row = hint.rows.size() > 1 ? hint.size.y / float(hint.rows.size()) : hint.size.y;
        p.galley({cx - hint.size.x / 2.0f, l.min.y + 238.0f - first_row / 2.0f}, std::move(hint), trees_muted.pick());
    }
    if (round_glyph_button(ui, state.atlases, Rect{{l.min.x + 20.0f, l.max.y - 62.0f}, {l.min.x + 190.0f, l.max.y - 14.0f}},
                           "Trở về", 4, 1, true)
            .clicked)
        commands.emplace_back(app::CloseTrees{});

    // Comes last so that it shows the selection after the repair and any row click of this frame.
    info_column(p, state, ws, g);
    return commands;
}

// Serves the narrow layout and also wide windows without the top bar. Commands are added to the
// caller's list in the order the controls are drawn.
void opening_column_trees_page(Ui& ui, OpeningScreenState& state, const app::OpeningWorkspace& ws,
                               const TrainerPage& page, OpeningCommands& commands) {
    // The whole window: nothing else hides the board behind the page.
    trainer_backdrop(ui, state, page.window);
    const Rect c = page.frame.content;
    Rect column = c;
    if (page.frame.wide) {
        // The column is centred and at most 980 wide: content from x 16 to 1416 gives a column
        // from 226 to 1206.
        const float w = std::min(c.width(), 980.0f);
        column = Rect{{c.center().x - w / 2.0f, c.min.y + 8.0f}, {c.center().x + w / 2.0f, c.max.y}};
    }
    trainer_region(ui, "column-trees", column, [&](Ui& u) {
        // The frame test comes first, so in a narrow frame the button is not drawn at all rather
        // than drawn and ignored.
        if (page.frame.wide && themed_button(u, "‹ Trở về", kSecondary, true, false))
            commands.emplace_back(app::CloseTrees{});
        (void)u.label("Binh pháp", FontId{26.0f}, trainer_heading_ink.pick());
        // The layout adds its own spacing between items, so that amount is taken off to leave a
        // gap of exactly 6. The value is negative when the spacing is larger than 6.
        u.add_space(6.0f - u.item_spacing().y);
        (void)u.label("Xây cây khai cuộc của riêng bạn và luyện đấu với máy", FontId{13.0f},
                      trainer_subtitle_ink.pick());
        if (ws.load_error) (void)u.label(*ws.load_error, FontId{14.0f}, trainer_accent.pick());
        if (themed_button(u, "+ Tạo cây binh pháp", kPrimary, true, false)) commands.emplace_back(app::NewTree{});
        if (themed_button(u, "Cây dùng khi đấu máy · Book khai cuộc", kSecondary, true, false))
            open_battle_settings(state, ws, commands);
        if (ws.catalog.trees.empty()) {
            const Color32 a = trainer_accent.pick();
            FrameStyle frame;
            frame.inner_margin = Margin::same(16.0f);
            frame.corner_radius = CornerRadius::same(12);
            frame.stroke = {1.0f, a};
            // Premultiplied colours carry their alpha in each channel: 102 is 0.4 of 255, so red,
            // green and blue are scaled by the same 0.4. Change the four together.
            frame.fill = premultiplied(std::uint8_t(a.r * 0.4f), std::uint8_t(a.g * 0.4f), std::uint8_t(a.b * 0.4f), 102);
            (void)u.frame(frame, [&](Ui& f) { trees_empty_state(f, column); });
        }
        // Sets 200 aside for the heading and buttons above the cards: content 700 high gives a
        // scroll area of 500. The floor of 120 keeps some of the list reachable in a short window.
        const float height = std::max(c.height() - 200.0f, 120.0f);
        (void)scroll_area(u, "opening-tree-cards", height, std::nullopt,
                          [&](Ui& list) { tree_cards(list, ws, column, commands); });
    });
    // Written only when a tab was chosen, so a frame without a click does not wipe a route the
    // shell has yet to read. The footer is drawn outside the column's region because it spans the
    // window.
    if (auto route = trainer_footer(ui, state, page.frame, page.window)) state.requested_route = std::move(route);
}

}  // namespace velqa::screens
