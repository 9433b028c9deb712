/*
 * Draws the record screen for one frame and turns clicks and keys into a list of KifuAction for
 * the caller; the record itself is read only, while drafts and open dialogs live in
 * KifuScreenState. The full screen is built by record_screen, which first computes one
 * RecordScreenLayout from the screen size and mode and then hands its rectangles to the header,
 * navigation, hint, panels, menu and dialogs. The pure geometry and text functions need no drawing
 * context. record_screen_body is the second form: it stacks the same functions from top to bottom
 * in the caller's Ui and appends to the caller's list.
 */
#include "velqa-screens/record/record_screen.hpp"

#include <imgui.h>

#include <fmt/format.h>
#include <algorithm>

#include "velqa-record/record_meta.hpp"
#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/record/record_panels.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::Context;
using ui::CornerRadius;
using ui::FontId;
using ui::Galley;
using ui::is_liquid_light;
using ui::Key;
using ui::load_theme_atlases;
using ui::opaque;
using ui::paint_card_panel;
using ui::paint_screen_backdrop;
using ui::Painter;
using ui::palette_accent_veil;
using ui::palette_ink;
using ui::palette_ink_strong;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::TextWrap;
using ui::theme_text;
using ui::Ui;
using ui::Vec2;
using ui::wide_layout;
using ui::WidgetRole;

namespace {

using record::RecordNode;

// If a is greater than b the result is b; std::clamp would be undefined there.
float clampf(float v, float a, float b) { return std::min(std::max(v, a), b); }

// Both views point at string literals, so a Mode may be copied freely.
struct Mode {
    std::string_view crumb, title;
};
// play_setup is tested first, so arranging a position for a new game keeps its own title even when
// editing is also set.
Mode screen_mode(const KifuScreenState& s, bool editing) {
    if (s.play_setup) return {"Ván cờ mới", "Xếp thế để chơi"};
    if (editing) return {"Soạn phổ", "Soạn kỳ phổ"};
    return {"Xem kỳ phổ", "Xem kỳ phổ"};
}

// Position of a node in the current line, where entry 0 is the starting position. Callers turn the
// empty result into 0, so a current node outside the line reads as the start.
std::optional<std::size_t> index_in_line(const std::vector<const RecordNode*>& line, const record::NodeId& id) {
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i]->id == id) return i;
    return std::nullopt;
}

// Keyboard twin of the four navigation buttons. Each key is tested separately, so two keys pressed
// in one frame give two actions.
void navigation_keys(Ui& ui, const KifuScreenState& state, std::vector<KifuAction>& actions) {
    Context& ctx = ui.ctx();
    // Arrows, Home and End belong to a focused text field first. They are also ignored under the
    // two confirmations and in set-up mode, where the navigation buttons are not drawn either.
    if (ctx.wants_keyboard_input() || state.confirm_delete_branch || state.confirm_leave || state.setup) return;
    if (ctx.key_pressed(Key::Left)) actions.push_back(kifu_of(KifuTag::Prev));
    if (ctx.key_pressed(Key::Right)) actions.push_back(kifu_next(0));
    if (ctx.key_pressed(Key::Home)) actions.push_back(kifu_of(KifuTag::First));
    if (ctx.key_pressed(Key::End)) actions.push_back(kifu_of(KifuTag::Last));
}

// Sends all three drafts, changed or not, ahead of Save, so text still sitting in a field when the
// button is pressed is part of what gets saved.
void save_edits(const KifuScreenState& state, std::vector<KifuAction>& actions) {
    actions.push_back(kifu_text(KifuTag::Annotate, state.comment_edit));
    actions.push_back(kifu_text(KifuTag::Title, state.title_edit));
    actions.push_back(kifu_tags(parse_tags(state.tags_edit)));
    actions.push_back(kifu_of(KifuTag::Save));
}

// Label and icon cell for each button. The order is shared with nav_action and with
// RecordNavPlacement::buttons, so all three must change together.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 4> kNavButtons{
    {{"Về đầu", 21}, {"Nước trước", 4}, {"Nước tiếp", 5}, {"Về cuối", 22}}};

// Index 2 follows child 0, the first continuation, just as the right arrow key does. Any index
// above 2 counts as the last button.
KifuAction nav_action(std::size_t i) {
    switch (i) {
        case 0: return kifu_of(KifuTag::First);
        case 1: return kifu_of(KifuTag::Prev);
        case 2: return kifu_next(0);
        default: return kifu_of(KifuTag::Last);
    }
}

// Draws the four buttons and the move counter. The placement comes from record_nav_placement,
// which hint_line also calls, so buttons and hint agree without passing rectangles around.
void navigation(Ui& ui, KifuScreenState& state, const RecordScreenLayout& lay, const OpenRecord& open,
                std::vector<KifuAction>& actions) {
    const RecordNavPlacement nav = record_nav_placement(lay);
    std::optional<std::size_t> pressed;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto [label, icon] = kNavButtons[i];
        bool clicked = false;
        if (lay.nav == RecordNavKind::Compact) {
            // The compact button has no room for text: it gets an empty visible label, and its
            // name goes in as the last argument and into the tooltip.
            const Response r = round_glyph_button(ui, state.textures, nav.buttons[i], "", icon,
                                                  variant_tone(kVariantPlain), true, label);
            // The copy supplies the terminating zero that a string_view does not promise, and the
            // "%s" keeps the label from being read as a format.
            if (r.hovered) ImGui::SetTooltip("%s", std::string(label).c_str());
            clicked = r.clicked;
        } else {
            clicked = icon_tile_button(ui, state.textures.icons.id(), nav.buttons[i], label, icon);
        }
        // Only the first click counts, so the row adds at most one action per frame.
        if (clicked && !pressed) pressed = i;
    }
    if (pressed) actions.push_back(nav_action(*pressed));
    const std::string counter = record_move_counter(open);
    ui.painter().text(nav.counter, Align2::center_center(), counter, FontId{nav.counter_size}, kifu_ink.pick());
    ui.ctx().note_widget(
        {counter, WidgetRole::Label, Rect::from_center_size(nav.counter, {120.0f, 20.0f}), true, false, 0});
}

void hint_line(Ui& ui, const RecordScreenLayout& lay, const KifuScreenState& state, bool editing,
               const std::optional<std::string>& status) {
    const RecordNavPlacement nav = record_nav_placement(lay);
    if (!nav.hint) {
        // The compact navigation has no hint line: a status text (a refusal, a warning before
        // leaving) goes under the counter, between the two pairs of buttons, so it is not lost.
        if (!status || lay.nav != RecordNavKind::Compact) return;
        Painter p = ui.painter();
        // buttons[1] and buttons[2] are the inner edges of the left and right pairs. With a board
        // 400 wide the pairs leave 200 between them, and the 8 margins cut that to 184 for the
        // text.
        const float left = nav.buttons[1].max.x + 8.0f, right = nav.buttons[2].min.x - 8.0f;
        Galley g = p.layout(*status, FontId{13.0f}, std::max(10.0f, right - left), TextWrap::Truncate);
        const Rect at = Rect::from_center_size({(left + right) / 2.0f, lay.nav_top + 46.0f}, g.size);
        p.galley(at.min, std::move(g), kifu_heading.pick());
        ui.ctx().note_widget({*status, WidgetRole::Label, at, true, false, 0});
        return;
    }
    Painter p = ui.painter();
    p.rect(*nav.hint, CornerRadius::same(4), palette_ink_strong(), {1.0f, palette_accent_veil()});
    // The text may be a view into status, so status has to outlive this drawing code.
    const auto [text, is_status] = record_hint_text(status, state.setup.has_value(), editing);
    // The 24 is a 12 margin on each side. Two rows are the limit because the box is 44 high and
    // the text is centred in it.
    Galley g = wrapped_galley(p, text, FontId{14.0f}, lay.board_width - 24.0f, 2);
    const Vec2 at{lay.x0 + 12.0f, nav.hint->center().y - g.size.y / 2.0f};
    p.galley(at, std::move(g), is_status ? kifu_heading.pick() : kifu_ink.pick());
    ui.ctx().note_widget({std::string(text), WidgetRole::Label, *nav.hint, true, false, 0});
}

// Breadcrumb, title, unsaved mark and up to three buttons. It runs before export_menu and
// record_dialogs in record_screen, so a menu or confirmation opened here appears in the same
// frame.
void header(Ui& ui, KifuScreenState& state, const RecordScreenLayout& lay, Rect screen, bool editing, bool dirty,
            std::vector<KifuAction>& actions) {
    const Mode mode = screen_mode(state, editing);
    (void)chevron_link_button(ui, state.textures, {lay.left + 24.0f, lay.top + 6.0f}, {"Trang chủ", mode.crumb});
    Painter p = ui.painter();
    p.text({lay.left + 26.0f, lay.top + 44.0f}, Align2::left_center(), mode.title, heading_font(32.0f),
           kifu_heading.pick());
    ui.ctx().note_widget({std::string(mode.title), WidgetRole::Label,
                          Rect::from_min_size({lay.left + 26.0f, lay.top + 28.0f}, {200.0f, 32.0f}), true, false, 0});
    if (dirty) {
        p.circle({screen.max.x - 104.0f, lay.top + 10.0f}, 4.0f, kifu_unsaved_dot.pick(), {});
        p.text({screen.max.x - 94.0f, lay.top + 10.0f}, Align2::left_center(), "Chưa lưu", FontId{12.0f},
               kifu_ink.pick());
        ui.ctx().note_widget({"Chưa lưu", WidgetRole::Label,
                              Rect::from_min_size({screen.max.x - 94.0f, lay.top + 2.0f}, {60.0f, 16.0f}), true, false,
                              0});
    }
    // The slots are fixed: outside edit mode the middle one stays empty and the other two buttons
    // do not move. The mode tests come before record_button in each condition, so a button that
    // does not apply is neither drawn nor clickable.
    const auto slots = record_header_slots(lay.x1, lay.buttons_y);
    if (!state.play_setup &&
        record_button(ui, state.textures, slots[0], kifu_back_label(state), 4, kVariantPlain, true).clicked) {
        // With unsaved changes no Back action is sent; the flag makes record_dialogs ask first.
        if (dirty)
            state.confirm_leave = true;
        else
            actions.push_back(kifu_of(KifuTag::Back));
    }
    if (editing && !state.play_setup &&
        record_button(ui, state.textures, slots[1], "Lưu vào thư viện", 26, kVariantEmphasised, true).clicked)
        save_edits(state, actions);
    if (!state.play_setup &&
        record_button(ui, state.textures, slots[2], "Xuất kỳ phổ", 10, kVariantPlain, true).clicked)
        state.export_menu_open = !state.export_menu_open;
}

// Drawn after the panels and placed from the same header slot as its button, so the card follows
// the button when the header changes height.
void export_menu(Ui& ui, KifuScreenState& state, const RecordScreenLayout& lay, std::vector<KifuAction>& actions) {
    if (!state.export_menu_open || state.play_setup) return;
    const Rect button = record_header_slots(lay.x1, lay.buttons_y)[2];
    overlay_window(ui, "kifu-export-menu", record_export_menu_card(button), [&](Ui& menu) {
        Painter p = menu.painter();
        // The glass card is see-through without the backdrop blur the window leaves out: a
        // solid base keeps the panel's text from showing through the menu.
        if (is_liquid_light())
            p.rect_filled(record_export_menu_card(button), CornerRadius::same(22), opaque(244, 247, 245));
        paint_card_panel(p, record_export_menu_card(button), false);
        for (std::size_t i = 0; i < 4; ++i) {
            // The row number is the enum value, so the first four ExportFormat values fix the
            // order of the rows.
            const auto format = ExportFormat(i);
            const std::string label = "." + std::string(export_extension(format));
            if (record_button(menu, state.textures, record_export_menu_row(button, i), label, kNoIcon, kVariantMenuRow,
                              true)
                    .clicked) {
                actions.push_back(kifu_exported(format));
                state.export_menu_open = false;
            }
        }
    });
}

}  // namespace

// Width kept free at the left edge, in the desktop form of the liquid light theme only. A width of
// 699 gives 0, 1000 gives 196 and 1280 gives 232.
float record_left_inset(float width, bool liquid_light, bool desktop) {
    if (!liquid_light || !desktop || width < 700.0f) return 0.0f;
    return width < 1280.0f ? 196.0f : 232.0f;
}

// Pure geometry: header first, then the side panels from the right edge inwards, then the board in
// what remains, and last the navigation under it. Each step uses the one before, so the order
// matters. At most one of set-up panel, wide pair or tabbed panel is chosen, and the optional
// rectangles left empty tell record_screen what not to draw.
RecordScreenLayout record_screen_layout(const RecordLayoutInput& in) {
    RecordScreenLayout l;
    const Rect s = in.screen;
    const float width = s.width(), height = s.height();
    // top_offset counts only outside the liquid light theme, and the left inset only inside it.
    l.top = in.liquid_light ? s.min.y : s.min.y + in.top_offset;
    l.left = s.min.x + (in.liquid_light ? record_left_inset(width, true, in.desktop_layout) : 0.0f);
    // Below 1000 of usable width the buttons move to a second row under the title: 68 + 44 = 112
    // fits the 120 header, while 20 + 44 = 64 fits the 80 one. play_setup shows no buttons and so
    // never needs the second row.
    l.compact_header = !in.play_setup && s.max.x - l.left < 1000.0f;
    l.header_height = l.compact_header ? 120.0f : 80.0f;
    l.buttons_y = l.top + (l.compact_header ? 68.0f : 20.0f);
    l.x0 = l.left + 14.0f;
    l.x1 = s.max.x - 14.0f;
    l.y0 = l.top + l.header_height;
    l.y1 = s.max.y - 14.0f;
    const float W = l.x1 - l.x0;
    l.setup = in.setup_mode;
    float leftmost = l.x1;
    // Set-up mode wins over the width: no tree, information panel or tab row exists while it
    // lasts. The panel also stands 14 further in from the right than the others.
    if (in.setup_mode) {
        const float sw = clampf(0.24f * W, 280.0f, 340.0f);
        l.setup_panel = Rect{{l.x1 - 14.0f - sw, l.y0}, {l.x1 - 14.0f, l.y1}};
        leftmost = l.setup_panel->min.x;
    } else if (W >= 1440.0f) {
        // At W = 1440 the information panel is 374.4 wide and the tree 388.8. With the two 14 gaps
        // the board keeps 648.8.
        l.wide = true;
        const float iw = clampf(0.26f * W, 300.0f, 400.0f);
        const float tw = clampf(0.27f * W, 280.0f, 400.0f);
        l.info_panel = Rect{{l.x1 - iw, l.y0}, {l.x1, l.y1}};
        l.tree_panel = Rect{{l.x1 - iw - 14.0f - tw, l.y0}, {l.x1 - iw - 14.0f, l.y1}};
        leftmost = l.tree_panel->min.x;
    } else {
        const float pw = clampf(0.4f * W, 270.0f, 320.0f);
        // The tab row takes 42 and a gap of 6, so the panel starts 48 down. Only the panel of the
        // chosen tab gets a rectangle.
        l.tab_row = Rect{{l.x1 - pw, l.y0}, {l.x1, l.y0 + 42.0f}};
        const Rect below{{l.x1 - pw, l.y0 + 48.0f}, {l.x1, l.y1}};
        if (in.narrow_tab == 0)
            l.tree_panel = below;
        else
            l.info_panel = below;
        leftmost = l.x1 - pw;
    }
    l.board_right = leftmost - 14.0f;
    l.board_width = l.board_right - l.x0;
    const float bw = l.board_width;
    // The board needs about 1.1 times its width in height; if that plus 140 does not fit, the
    // navigation shrinks to one row. A board 600 wide needs 800 between y0 and y1 to keep the full
    // navigation.
    if (l.y1 - l.y0 < bw * 1.1f + 140.0f)
        l.nav_height = 56.0f;
    else
        l.nav_height = bw >= 560.0f ? 112.0f : 138.0f;
    // The kind is read back from the height. The exact comparison works because nav_height was
    // just assigned one of three literals, so a new compact height has to be changed in both
    // places.
    l.nav = l.nav_height == 56.0f ? RecordNavKind::Compact : bw >= 560.0f ? RecordNavKind::Wide : RecordNavKind::Narrow;
    l.nav_top = l.y1 - l.nav_height;
    l.board = {{l.x0, l.y0}, {l.board_right, l.nav_top - 8.0f}};
    // The board's rectangle as fractions of the screen, measured from the screen's corner. It has
    // to describe the same area as l.board.
    l.viewport = Rect::from_min_size({(l.x0 - s.min.x) / width, (l.y0 - s.min.y) / height},
                                     {bw / width, (l.nav_top - 8.0f - l.y0) / height});
    return l;
}

// Three buttons right-aligned to x1: 140 + 12 + 204 + 12 + 156 = 524. Changing one width means
// changing the offsets after it and the 524.
std::array<Rect, 3> record_header_slots(float x1, float y) {
    const float x = x1 - 524.0f;
    return {Rect::from_min_size({x, y}, {140.0f, 44.0f}), Rect::from_min_size({x + 152.0f, y}, {204.0f, 44.0f}),
            Rect::from_min_size({x + 368.0f, y}, {156.0f, 44.0f})};
}

// 6 below the button and 196 high, made for the four rows of record_export_menu_row.
Rect record_export_menu_card(Rect b) { return {{b.min.x, b.max.y + 6.0f}, {b.max.x, b.max.y + 202.0f}}; }

// Rows are 42 high at a pitch of 46. Row 3 runs from 150 to 192 below the button, which leaves 10
// before the card ends at 202; a fifth row would need a taller card.
Rect record_export_menu_row(Rect b, std::size_t i) {
    return Rect::from_min_size({b.min.x + 8.0f, b.max.y + 12.0f + 46.0f * float(i)}, {b.width() - 16.0f, 42.0f});
}

// Places the buttons, counter and hint inside the navigation strip. Compact returns early and
// leaves hint empty, which is how hint_line recognises it.
RecordNavPlacement record_nav_placement(const RecordScreenLayout& l) {
    RecordNavPlacement out;
    const float x0 = l.x0, R = l.board_right, N = l.nav_top, BW = l.board_width;
    switch (l.nav) {
        case RecordNavKind::Compact: {
            const std::array<float, 4> xs{x0, x0 + 52.0f, R - 104.0f, R - 52.0f};
            for (std::size_t i = 0; i < 4; ++i) out.buttons[i] = Rect::from_min_size({xs[i], N + 6.0f}, {44.0f, 44.0f});
            out.counter = {(x0 + R) / 2.0f, N + 28.0f};
            out.counter_size = 16.0f;
            return out;
        }
        case RecordNavKind::Wide: {
            // A board 560 wide gives (560 - 160) / 4 - 8 = 92 per button, and from 712 on the
            // width stays at 130. The buttons sit in pairs at both ends, with the counter centred
            // between them.
            const float bw = clampf((BW - 160.0f) / 4.0f - 8.0f, 80.0f, 130.0f);
            const float xr = R - 2.0f * bw - 8.0f;
            const std::array<float, 4> xs{x0, x0 + bw + 8.0f, xr, xr + bw + 8.0f};
            for (std::size_t i = 0; i < 4; ++i) out.buttons[i] = Rect::from_min_size({xs[i], N}, {bw, 58.0f});
            out.counter = {(out.buttons[1].max.x + out.buttons[2].min.x) / 2.0f, N + 29.0f};
            out.counter_size = 18.0f;
            break;
        }
        case RecordNavKind::Narrow: {
            // Four equal buttons with three gaps of 8 fill the board's width, and the counter goes
            // above them.
            const float bw = (BW - 24.0f) / 4.0f;
            for (std::size_t i = 0; i < 4; ++i)
                out.buttons[i] = Rect::from_min_size({x0 + float(i) * (bw + 8.0f), N + 30.0f}, {bw, 56.0f});
            out.counter = {(x0 + R) / 2.0f, N + 14.0f};
            out.counter_size = 17.0f;
            break;
        }
    }
    // The hint ends at 64 + 44 = 108 of the 112 wide strip, or 92 + 44 = 136 of the 138 narrow
    // one. The 560 limit must stay equal to the one that picks the kind in record_screen_layout.
    const float y = BW >= 560.0f ? N + 64.0f : N + 92.0f;
    out.hint = Rect{{x0, y}, {R, y + 44.0f}};
    return out;
}

// The line includes the starting position, so 41 nodes are 40 moves; at index 12 the text is "Nước
// 12 / 40". An empty line gives "0 / 0", the test keeping size() - 1 from wrapping round.
std::string record_move_counter(const OpenRecord& open) {
    const auto line = current_line(open);
    const std::size_t index = index_in_line(line, open.current_node).value_or(0);
    const std::size_t n = line.empty() ? 0 : line.size() - 1;
    return fmt::format("Nước {} / {}", index, n);
}

// A status beats the set-up hint, which beats the editing and viewing hints. The flag tells the
// caller to use the status colour. A returned status is a view into the argument, so do not pass a
// temporary and keep the result.
std::pair<std::string_view, bool> record_hint_text(const std::optional<std::string>& status, bool setup_mode,
                                                   bool editing) {
    if (status) return {*status, true};
    if (setup_mode) return {"Kéo quân từ khay vào bàn · thả ra ngoài để bỏ lại vào khay", false};
    if (editing) return {"Đi quân trên bàn để thêm nước hoặc tạo nhánh", false};
    return {"Dùng ← → hoặc các nút để xem từng nước", false};
}

// One frame of the full screen. The layout is fixed at the start, so a tab or mode changed by a
// click below moves the panels only in the next frame.
std::vector<KifuAction> record_screen(KifuScreenState& state, Ui& ui, const OpenRecord& open, bool editing, bool dirty,
                                      const std::optional<std::string>& status_text) {
    std::vector<KifuAction> actions;
    Context& ctx = ui.ctx();
    // Must come before any drawing, since the buttons and the backdrop below take their textures
    // from state.textures.
    load_theme_atlases(state.textures, ctx);
    state.icon_textures = {state.textures.icons.id(), state.textures.emblem.id()};
    const Rect screen{{0.0f, 0.0f}, ctx.screen_size()};
    // The fields are filled by position and several neighbours are bool, so swapping two of them
    // would still compile.
    const RecordScreenLayout lay = record_screen_layout({screen, is_liquid_light(), wide_layout(), state.top_offset,
                                                         state.play_setup, state.setup.has_value(), state.narrow_tab});
    // Cleared every frame so that a rectangle from an earlier frame does not carry over.
    state.video_rect.reset();

    // The backdrop in four strips around the board: nothing is painted over the 3D board.
    const Painter base = ui.painter();
    const Rect full{{lay.left, screen.min.y}, screen.max};
    const float board_bottom = lay.nav_top - 8.0f;
    for (const Rect strip :
         {Rect{{lay.left, screen.min.y}, {screen.max.x, lay.y0}}, Rect{{lay.left, board_bottom}, screen.max},
          Rect{{lay.left, lay.y0}, {lay.x0, board_bottom}},
          Rect{{lay.board_right, lay.y0}, {screen.max.x, board_bottom}}}) {
        Painter p = base.with_clip_rect(strip);
        // Each strip paints the same full-size backdrop under its own clip, so the four pieces
        // join into one picture around the board.
        paint_screen_backdrop(state.textures, p, full, {0.5f, 0.5f}, 0.0f);
    }

    navigation_keys(ui, state, actions);
    header(ui, state, lay, screen, editing, dirty, actions);
    state.board_viewport = lay.viewport;
    if (!state.setup) navigation(ui, state, lay, open, actions);
    hint_line(ui, lay, state, editing, status_text);
    if (lay.tab_row) record_tab_row(ui, state, *lay.tab_row);
    // The tree gives way to the set-up panel, but the information panel is tested on its own
    // because the wide layout shows it beside the tree.
    if (lay.setup_panel)
        setup_panel(ui, state, *lay.setup_panel, actions);
    else if (lay.tree_panel)
        move_tree_panel(ui, state, *lay.tree_panel, open, editing, actions);
    if (lay.info_panel) record_info_panel(ui, state, *lay.info_panel, open, editing, actions);
    export_menu(ui, state, lay, actions);
    record_dialogs(ui, state, actions);
    // Runs last, once every part has added its actions.
    order_kifu_actions(actions);
    return actions;
}

// ---- the sheet form ----

namespace {

constexpr Color32 kSheetGold = opaque(197, 165, 116);
constexpr Color32 kSheetMuted = opaque(154, 166, 158);

// The current node, or null when its id is not in the tree. The pointer leads into open.record and
// is good only while that record stays unchanged.
const RecordNode* sheet_current(const OpenRecord& open) {
    const RecordNode& root = open.record.root;
    if (open.current_node == root.id) return &root;
    return record::find_node_by_id(root, open.current_node);
}

void small_label(Ui& ui, std::string_view text, Color32 colour) { ui.label(text, FontId{13.0f}, colour); }

void separator(Ui& ui) {
    const Rect r = ui.allocate_exact_size({ui.available_width(), 9.0f});
    ui.painter().hline(r.min.x, r.max.x, r.center().y, {1.0f, palette_accent_veil()});
}

// Lays the text out before reserving space, because the height is known only after wrapping.
void sheet_wrapped(Ui& ui, std::string_view text, FontId font, Color32 colour) {
    Painter p = ui.painter();
    const float w = ui.available_width();
    Galley g = wrapped_galley(p, text, font, w);
    const Rect r = ui.allocate_exact_size({w, g.size.y});
    p.galley(r.min, std::move(g), colour);
    ui.ctx().note_widget({std::string(text), WidgetRole::Label, r, true, false, 0});
}

// ImGui calls this when the text outgrows the buffer. Resizing may move the string's storage, so
// Buf has to be pointed at the new address or ImGui would go on writing to the old one.
int grow(ImGuiInputTextCallbackData* d) {
    if (d->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* s = static_cast<std::string*>(d->UserData);
        s->resize(std::size_t(d->BufTextLen));
        d->Buf = s->data();
    }
    return 0;
}

// The personal comment box; true in the frame it loses the keyboard focus.
bool comment_box(Ui& ui, std::string& text, float width) {
    const Vec2 at = ui.cursor();
    const ImGuiID iid = ImGui::GetID("##sheet-comment");
    // The size passed is the capacity plus one for the terminating zero. The callback keeps the
    // string's length in step with what is typed.
    ImGui::InputTextMultiline("##sheet-comment", text.data(), text.capacity() + 1, {width, 56.0f},
                              ImGuiInputTextFlags_CallbackResize, grow, &text);
    // Refers to the last item submitted, so it has to be asked before another widget is added.
    const bool left = ImGui::IsItemDeactivated();
    if (text.empty() && !ImGui::IsItemActive())
        ui.painter().text({at.x + 6.0f, at.y + 6.0f}, Align2::left_top(), "Chú thích của bạn…", FontId{14.0f},
                          kSheetMuted);
    const Rect r{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                 {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
    ui.ctx().note_widget({"Chú thích của bạn…", WidgetRole::TextInput, r, true, false, iid});
    return left;
}

bool sheet_button(Ui& ui, std::string_view label) {
    const Response r = ui.allocate_response(
        {ui.painter().layout(label, FontId{14.0f}, 0.0f, TextWrap::None).size.x + 24.0f, 32.0f}, Sense::clicks(),
        label);
    Painter p = ui.painter();
    p.rect(r.rect, CornerRadius::same(6), r.hovered ? palette_ink() : palette_ink_strong(),
           {1.0f, palette_accent_veil()});
    p.text(r.rect.center(), Align2::center_center(), label, FontId{14.0f}, theme_text.pick());
    return r.clicked;
}

}  // namespace

// Draws top to bottom in the width it is given. Actions take effect after the frame, so editing,
// open and the current node keep their old values down to the end even when a click above asked to
// change them.
void record_screen_body(Ui& ui, KifuScreenState& state, const OpenRecord& open, bool editing, bool dirty,
                        const std::optional<std::string>& status_text, std::vector<KifuAction>& actions) {
    const float W = ui.available_width();
    const record::RecordMeta& meta = open.record.meta;
    // 1. Top bar.
    ui.horizontal([&](Ui& row) {
        if (sheet_button(row, fmt::format("← {}", kifu_back_label(state)))) actions.push_back(kifu_of(KifuTag::Back));
        row.label(editing ? "Soạn kỳ phổ" : "Xem kỳ phổ", heading_font(18.0f), kSheetGold);
    });
    // 2, 3. Title and players.
    ui.label(meta.title, FontId{16.0f}, theme_text.pick());
    small_label(ui, fmt::format("{} – {} · {}", meta.red, meta.black, result_short_name(meta.result)),
                theme_text.pick());
    // 4. Mode switch.
    ui.horizontal([&](Ui& row) {
        // Clicking the mode already in force sends nothing.
        if (row.selectable_label(!editing, "Xem").clicked && editing)
            actions.push_back(kifu_flag(KifuTag::SetEdit, false));
        if (row.selectable_label(editing, "Soạn").clicked && !editing)
            actions.push_back(kifu_flag(KifuTag::SetEdit, true));
        if (dirty) small_label(row, "● chưa lưu", kSheetGold);
    });
    // 5. Practice.
    if (!editing && state.practice_available && sheet_button(ui, "Tự luyện từ đây"))
        actions.push_back(kifu_of(KifuTag::Practice));
    separator(ui);
    // 7. Export menu.
    if (sheet_button(ui, "Xuất kỳ phổ…")) ImGui::OpenPopup("kifu-sheet-export");
    if (ImGui::BeginPopup("kifu-sheet-export")) {
        Ui menu(ui.ctx());
        for (std::size_t i = 0; i < 4; ++i) {
            std::string label(export_extension(ExportFormat(i)));
            // Upper-cases by subtracting 32, so 'p' (112) becomes 'P' (80). This holds for the
            // letters a to z only; an extension with a digit would need a real conversion.
            std::transform(label.begin(), label.end(), label.begin(), [](unsigned char c) { return char(c - 32); });
            if (sheet_button(menu, label)) {
                actions.push_back(kifu_exported(ExportFormat(i)));
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::EndPopup();
    }
    // 8. Navigation row.
    record_navigation_row(ui, W, actions);
    // 9, 10. The line slider and the counter.
    const auto line = current_line(open);
    std::size_t index = index_in_line(line, open.current_node).value_or(0);
    // A line with one node has no move to slide to.
    if (line.size() >= 2) {
        int value = int(index);
        ImGui::SetNextItemWidth(std::max(W - 70.0f, 40.0f));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImGuiID iid = ImGui::GetID("##kifu-line");
        // AlwaysClamp also limits values typed into the slider, which keeps line[index] in range.
        // The comparison drops changes that end on the same move.
        if (ImGui::SliderInt("##kifu-line", &value, 0, int(line.size()) - 1, "%d", ImGuiSliderFlags_AlwaysClamp) &&
            std::size_t(value) != index) {
            // Updated at once so the counter below already shows the chosen move in this frame.
            index = std::size_t(value);
            actions.push_back(kifu_node(line[index]->id));
        }
        ui.ctx().note_widget(
            {"kifu-line", WidgetRole::Slider,
             Rect::from_min_size({at.x, at.y}, {ImGui::GetItemRectSize().x, ImGui::GetItemRectSize().y}), true, false,
             iid});
    }
    const std::string counter = fmt::format("Nước {} / {}", index, line.empty() ? 0 : line.size() - 1);
    small_label(ui, counter, theme_text.pick());
    // 11. Variations.
    const RecordNode* node = sheet_current(open);
    if (node && node->children.size() > 1) variation_chooser(ui, *node, actions);
    // 12, 13. The inline move list.
    separator(ui);
    small_label(ui, "CÂY NƯỚC ĐI", kSheetGold);
    const float left = ui.available_rect().height();
    // Leaves 260 for the comments and fields when editing, 120 when viewing, and never goes under
    // 80. With 500 left the list gets 240 or 380.
    const float list_h = std::max(left - (editing ? 260.0f : 120.0f), 80.0f);
    ImGui::BeginChild(ui.id_of("kifu-sheet-moves"), {W, list_h}, false, ImGuiWindowFlags_NoBackground);
    {
        Ui list(ui.ctx());
        inline_move_list(list, W - 8.0f, open, actions);
    }
    // Unlike EndPopup, EndChild is required whatever BeginChild returned.
    ImGui::EndChild();
    // 14 - 16. Comments.
    separator(ui);
    ui.label("Chú thích", FontId{15.0f}, theme_text.pick());
    if (node) {
        // The external comment shows in both modes, and its source text only beneath it. The
        // personal comment is printed when viewing, since editing has its own box. The placeholder
        // needs both to be absent: an external comment that is present but empty still suppresses
        // it.
        if (node->comment_external) sheet_wrapped(ui, *node->comment_external, FontId{14.0f}, theme_text.pick());
        if (node->comment_external) {
            const auto it = node->extra.find("i18n.src.comment");
            const std::string* source = it == node->extra.end() ? nullptr : it->second.if_string();
            if (source && !record::is_blank_text(*source)) {
                learn_section_heading(ui, "Nguyên văn",
                                      [&](Ui& body) { sheet_wrapped(body, *source, FontId{14.0f}, theme_text.pick()); });
            }
        }
        if (!editing) {
            if (node->comment_mine)
                sheet_wrapped(ui, *node->comment_mine, FontId{14.0f}, theme_text.pick());
            else if (!node->comment_external)
                sheet_wrapped(ui, "Nút này chưa có chú thích.", FontId{14.0f}, kSheetMuted);
        }
    }
    if (!editing) return;
    // 17. The editing section.
    ui.horizontal([&](Ui& row) {
        if (sheet_button(row, "Thông tin kỳ phổ"))
            state.info_dialog = Info{meta.red,   meta.black,  meta.event,     meta.date,  meta.site,
                                     meta.round, meta.author, meta.annotator, meta.result};
        if (sheet_button(row, "Vị trí đầu…")) state.start_fen_dialog = open.record.start_fen;
    });
    // Sent once when the box loses focus, not on each keystroke, and even if the text did not
    // change.
    if (comment_box(ui, state.comment_edit, W)) actions.push_back(kifu_text(KifuTag::Annotate, state.comment_edit));
    title_field(ui, state.title_edit, W, actions);
    tags_field(ui, state.tags_edit, W, actions);
    small_label(ui, "Đi quân trên bàn để thêm nước (tạo nhánh nếu khác nước có sẵn).", theme_text.pick());
    record_edit_toolbar(ui, actions, state.comment_edit, state.title_edit, state.tags_edit);
    if (status_text) small_label(ui, *status_text, kSheetGold);
}

}  // namespace velqa::screens
