/*
 * Draws the side panels of the record screen and the dialogs they open: the move tree, the
 * record's details or their editing form, the position setup, and the confirmation cards. Nothing
 * here changes the open record; clicks and finished edits are appended to the caller's action list
 * in the order they occur. Text being typed and requests for a dialog live in the screen state
 * between frames. A panel raises a flag or fills an optional there, and record_dialogs draws the
 * matching dialog until it is answered. Most panel geometry is computed from the panel's edges, so
 * the fixed offsets of neighbouring items depend on one another.
 */
#include "velqa-screens/record/record_panels.hpp"

#include <imgui.h>

#include <fmt/format.h>
#include <algorithm>
#include <array>

#include "velqa-record/record_meta.hpp"
#include "velqa-screens/library/library_narrow.hpp"
#include "velqa-screens/record/movetree.hpp"
#include "velqa-screens/record/record_info.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::Galley;
using ui::kPrimary;
using ui::kSecondary;
using ui::modal_dialog;
using ui::opaque;
using ui::paint_card_panel;
using ui::Painter;
using ui::palette_accent_veil;
using ui::palette_ink;
using ui::palette_ink_strong;
using ui::premultiplied;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::TextWrap;
using ui::theme_dialog_text;
using ui::themed_button;
using ui::ThemePair;
using ui::ThemeTextures;
using ui::Ui;
using ui::Vec2;
using ui::wide_layout;
using ui::WidgetRole;

namespace {

using record::RecordNode;

// The form's and the confirmation card's colour pairs (liquid-light first).
constexpr ThemePair form_accent{opaque(35, 115, 91), opaque(219, 192, 124)};
constexpr ThemePair form_heading{opaque(29, 106, 84), opaque(240, 217, 156)};
constexpr ThemePair form_body{opaque(24, 61, 52), opaque(239, 230, 207)};
constexpr ThemePair form_secondary{opaque(70, 98, 90), opaque(180, 171, 144)};
constexpr ThemePair form_chevron{opaque(198, 168, 106), opaque(168, 140, 82)};

constexpr std::string_view kNoComment = "Nút này chưa có chú thích.";
constexpr std::string_view kRulesText =
    "Tướng, Sĩ, Tượng, Tốt chỉ đặt được ở điểm hợp lệ. Thả lên quân khác để thay thế.";

// The root is compared first, then each child's subtree is searched. Returns null when the id
// matches no node; the pointer is borrowed from the open record.
const RecordNode* current_node(const OpenRecord& open) {
    const RecordNode& root = open.record.root;
    if (open.current_node == root.id) return &root;
    for (const RecordNode& c : root.children)
        if (const RecordNode* n = record::find_node_by_id(c, open.current_node)) return n;
    return nullptr;
}

// The path includes the root itself, so a length of 1 means the root is current. An id with no
// path also counts as being at the root, which disables the branch buttons in move_tree_panel.
bool at_root(const OpenRecord& open) {
    auto path = record::path_to_node(open.record.root, open.current_node);
    return !path || path->size() <= 1;
}

// ImGui calls this when the text outgrows or changes the buffer's length. Resizing may move the
// string's storage, so Buf has to be pointed at the new data; without that ImGui would go on
// writing to the old address. UserData must be the same string whose data was passed as the
// buffer.
int grow_string(ImGuiInputTextCallbackData* d) {
    if (d->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* s = static_cast<std::string*>(d->UserData);
        s->resize(std::size_t(d->BufTextLen));
        d->Buf = s->data();
    }
    return 0;
}

// A text field of the desired size bound to `text`; true in the frame it loses the
// keyboard focus. `name` is its accessible label.
bool edit_field(Ui& ui, std::string_view name, std::string& text, std::string_view hint, Vec2 size, bool multiline) {
    // ImGui does not display what follows "##" but still hashes it into the id. The name therefore
    // identifies the field, and two fields of one name in the same window would share their state.
    const std::string id = "##kifu-field-" + std::string(name);
    // ImGui expects a terminated C string, which a string_view does not guarantee.
    const std::string hint_z(hint);
    // Taken before the input is submitted, because submitting it moves the cursor on and the
    // multiline hint needs the field's top left corner.
    const Vec2 at = ui.cursor();
    const ImGuiID iid = ImGui::GetID(id.c_str());
    // Half of the height left over by the font goes above and below the text: a single-line field
    // 40 high with a 16-point font gets 12 on either side. The maximum keeps the padding from
    // going negative when the font is taller than the field.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {10.0f, std::max(0.0f, (size.y - ImGui::GetFontSize()) / 2.0f)});
    if (multiline) {
        // The buffer size counts the terminator, and a std::string has room for capacity()
        // characters plus one. Growth beyond that goes through grow_string.
        ImGui::InputTextMultiline(id.c_str(), text.data(), text.capacity() + 1, {size.x, size.y},
                                  ImGuiInputTextFlags_CallbackResize, grow_string, &text);
        // ImGui's multiline input takes no hint, so it is painted over the field while that is
        // empty and not being edited.
        if (text.empty() && !ImGui::IsItemActive())
            ui.painter().text({at.x + 10.0f, at.y + 10.0f}, Align2::left_top(), hint, FontId{15.0f},
                              form_secondary.pick());
    } else {
        ImGui::SetNextItemWidth(size.x);
        ImGui::InputTextWithHint(id.c_str(), hint_z.c_str(), text.data(), text.capacity() + 1,
                                 ImGuiInputTextFlags_CallbackResize, grow_string, &text);
    }
    ImGui::PopStyleVar();
    // Refers to the item submitted last, so no other widget may come between the input and this
    // query. It is true whenever the field stops being active, whether or not the text changed.
    const bool left = ImGui::IsItemDeactivated();
    const Rect r{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                 {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
    ui.ctx().note_widget({std::string(name), WidgetRole::TextInput, r, ui.is_enabled(), false, iid});
    return left;
}

void caption(Ui& ui, std::string_view text) { ui.label(text, FontId{15.0f}, form_body.pick()); }

// One of the form's large cards; true when clicked.
bool action_card(Ui& ui, const ThemeTextures& textures, std::string_view title, std::string_view subtitle,
                 std::uint8_t icon, float width) {
    // The title is both the name of the click area and the first line painted on it. Everything
    // after this call is paint over the allocated rectangle and takes no part in layout.
    const Response r = ui.allocate_response({width, 64.0f}, Sense::clicks(), title);
    Painter p = ui.painter();
    const Rect c = r.rect;
    p.rect(c, CornerRadius::same(4), r.hovered ? palette_ink() : palette_ink_strong(),
           {1.0f, r.hovered ? form_accent.pick() : palette_accent_veil()});
    const float cy = c.center().y;
    if (textures.icons)
        p.image(textures.icons.id(), Rect::from_center_size({c.min.x + 36.0f, cy}, {34.0f, 34.0f}), icon_cell_uv(icon),
                form_accent.pick());
    p.text({c.min.x + 70.0f, cy - 11.0f}, Align2::left_center(), title, FontId{16.0f}, form_body.pick());
    p.text({c.min.x + 70.0f, cy + 12.0f}, Align2::left_center(), subtitle, FontId{13.0f}, form_secondary.pick());
    p.text({c.max.x - 18.0f, cy}, Align2::center_center(), "›", FontId{26.0f}, form_chevron.pick());
    return r.clicked;
}

// Text laid out with a wrap width and painted from `at`; returns its height.
float wrapped_text(Painter& p, Vec2 at, std::string_view text, FontId font, Color32 colour, float width) {
    // The height is read before the galley is moved into the painter. Callers use it to place
    // whatever follows the text.
    Galley g = wrapped_galley(p, text, font, width);
    const float h = g.size.y;
    p.galley(at, std::move(g), colour);
    return h;
}

// A region at `rect` in which `add` lays out downwards, clipped to it.
void region(Ui& ui, std::string_view id, Rect rect, bool scroll, const std::function<void(Ui&)>& add) {
    // A child window opens at the current cursor, so the cursor is set first. ImGui reads a size
    // of 0 as the remaining space and a negative one as a distance from the far edge, hence the
    // minimum of 1 point. EndChild is due whatever BeginChild returned.
    ImGui::SetCursorScreenPos({rect.min.x, rect.min.y});
    ImGui::BeginChild(ui.id_of(id), {std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)}, false,
                      ImGuiWindowFlags_NoBackground | (scroll ? 0 : ImGuiWindowFlags_NoScrollbar));
    Ui inner(ui.ctx());
    add(inner);
    ImGui::EndChild();
}

}  // namespace

// Wraps text to the width and, when it needs more than max_rows rows, keeps the first ones and
// ends the last with "…". A max_rows of 0 means no limit.
Galley wrapped_galley(const Painter& p, std::string_view text, FontId font, float width, std::size_t max_rows) {
    Galley g = p.layout(text, font, width, TextWrap::Wrap);
    if (max_rows == 0 || g.rows.size() <= max_rows) return g;
    g.rows.resize(max_rows);
    std::string& last = g.rows.back().text;
    // Drop whole code points from the end until the row and "…" fit.
    while (!last.empty() && p.layout(last + "…", font, 0.0f, TextWrap::None).size.x > width) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so the cut steps back over them to the
        // lead byte. For a trailing "ế", stored as E1 BA BF, it moves from index 2 to 0 and the
        // whole letter goes; stopping earlier would leave a broken sequence.
        std::size_t cut = last.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(last[cut]) & 0xC0) == 0x80) --cut;
        last.resize(cut);
    }
    while (!last.empty() && last.back() == ' ') last.pop_back();
    // Trailing spaces are gone by now, so the ellipsis sits directly against the last word. If
    // nothing else fitted, the row is the ellipsis alone, even where that is wider than the limit.
    last += "…";
    // The row's text has changed, so its width is measured again.
    g.rows.back().width = p.layout(last, font, 0.0f, TextWrap::None).size.x;
    // A single line is laid out to get the line height. The new total is the last kept row's
    // offset plus that height: an offset of 40 and a line of 20 give 60.
    const Galley one = p.layout("A", font, 0.0f, TextWrap::None);
    g.size.y = g.rows.back().offset.y + one.size.y;
    g.elided = true;
    return g;
}

// Compares the text exactly, so the standard position written with any difference in its FEN
// counts as custom.
std::string_view start_card_subtitle(std::string_view fen) {
    return fen == kStandardStartFen ? "Dùng vị trí mặc định" : "Vị trí tùy chỉnh";
}

std::string_view result_short_name(record::GameResult r) {
    // The interface is Vietnamese: the record's own labels, not the enum's English names.
    return record_result_label(r);
}

// The external comment takes precedence over the user's own, and the placeholder stands in when
// neither is set. Empty only when the current node is not found in the tree.
std::optional<std::string> panel_comment_text(const OpenRecord& open) {
    const RecordNode* n = current_node(open);
    if (!n) return std::nullopt;
    if (n->comment_external) return *n->comment_external;
    if (n->comment_mine) return *n->comment_mine;
    return std::string(kNoComment);
}

// Maps a button variant to the tone number round_glyph_button takes. Plain buttons, like any value
// not listed, get tone 1.
GlyphTone variant_tone(std::uint8_t variant) {
    switch (variant) {
        case kVariantEmphasised: return 0;
        case kVariantDestructive: return 3;
        case kVariantMenuRow: return 4;
        default: return 1;
    }
}

Response record_button(Ui& ui, const ThemeTextures& textures, Rect rect, std::string_view label, std::uint8_t icon,
                       std::uint8_t variant, bool enabled) {
    return round_glyph_button(ui, textures, rect, label, icon, variant_tone(variant), enabled);
}

// The card is centred, 20 points clear of the screen's sides until it reaches 560. On a 1280-point
// screen with two buttons it is 560 by 242; on a 400-point screen it is 360 wide.
Rect confirm_card_rect(Rect screen, std::size_t n) {
    const float w = std::min(screen.width() - 40.0f, 560.0f);
    const float h = 230.0f + 6.0f * float(n);
    return Rect::from_center_size(screen.center(), {w, h});
}

// Buttons share the card's width less 24 points at either side and 12 between them. A 560-point
// card with two buttons gives 250 each, starting at 24 and 286, the second ending at 536. The
// guards keep n = 0 from wrapping around in n - 1 and from dividing by zero.
Rect confirm_button_rect(Rect card, std::size_t n, std::size_t i) {
    const float gaps = 12.0f * float(n > 0 ? n - 1 : 0);
    const float b = (card.width() - 48.0f - gaps) / float(std::max<std::size_t>(n, 1));
    const float x = card.min.x + 24.0f + float(i) * (b + 12.0f);
    return {{x, card.max.y - 70.0f}, {x + b, card.max.y - 22.0f}};
}

// Returns the index of the chosen button in the frame of the choice and nothing otherwise. The
// card keeps no open state: the caller draws it each frame and must clear its own flag once an
// index comes back.
std::optional<std::size_t> confirm_card(Ui& ui, const ThemeTextures& textures, std::string_view title,
                                        std::string_view message, std::span<const ConfirmButton> buttons) {
    const Rect screen{{0.0f, 0.0f}, ui.ctx().screen_size()};
    std::optional<std::size_t> chosen;
    // The overlay's id contains the title, so different questions get windows of their own.
    overlay_window(ui, std::string("kifu-confirm/") + std::string(title), screen, [&](Ui& top) {
        top.ctx().note_modal_window();
        Painter p = top.painter();
        p.rect_filled(screen, {}, premultiplied(7, 16, 13, 184));
        const Rect card = confirm_card_rect(screen, buttons.size());
        paint_card_panel(p, card, true);
        p.text({card.center().x, card.min.y + 44.0f}, Align2::center_center(), title, heading_font(28.0f),
               form_heading.pick());
        wrapped_text(p, {card.min.x + 40.0f, card.min.y + 78.0f}, message, FontId{16.0f}, form_body.pick(),
                     card.width() - 80.0f);
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            const Rect r = confirm_button_rect(card, buttons.size(), i);
            if (record_button(top, textures, r, buttons[i].label, kNoIcon, buttons[i].variant, true).clicked)
                chosen = i;
        }
        // The cover takes every click and drag the buttons leave, so nothing under the card
        // reacts. It comes after them: the first item under the pointer is the one hovered.
        (void)top.interact(screen, top.id_of("kifu-confirm-cover"), Sense::click_and_drag());
    });
    // Escape stands for the last button, so callers have to list the harmless choice last. With
    // repeat off a held key counts once, and the empty check keeps size() - 1 from wrapping
    // around. Escape wins over a click made in the same frame.
    if (!buttons.empty() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
        chosen = buttons.size() - 1;
    return chosen;
}

// Paints the panel's background as well as its heading, so it has to run before the panel's
// contents or it would cover them.
void panel_heading(Ui& ui, const ThemeTextures& textures, Rect panel, std::string_view heading, Rect uv) {
    Painter p = ui.painter();
    paint_card_panel(p, panel, false);
    if (textures.icons)
        p.image(textures.icons.id(), Rect::from_center_size({panel.min.x + 36.0f, panel.min.y + 36.0f}, {30.0f, 30.0f}),
                uv, kifu_accent.pick());
    p.text({panel.min.x + 62.0f, panel.min.y + 36.0f}, Align2::left_center(), heading, heading_font(24.0f),
           kifu_ink.pick());
}

// The three fields edit drafts in the state, which persist from frame to frame. An action goes out
// only when a field loses focus, so a draft may be ahead of the record while its field is active.
void record_info_form(Ui& ui, KifuScreenState& state, const OpenRecord& open, std::vector<KifuAction>& actions) {
    const float w = ui.available_width();
    caption(ui, "Tên ván");
    if (edit_field(ui, "Tên ván", state.title_edit, "", {w, 40.0f}, false))
        actions.push_back(kifu_text(KifuTag::Title, state.title_edit));
    ui.add_space(10.0f);
    caption(ui, "Thẻ");
    // The draft stays as typed; the parsed list exists only in the action.
    if (edit_field(ui, "Thẻ", state.tags_edit, "khai cuộc, luyện tập", {w, 40.0f}, false))
        actions.push_back(kifu_tags(parse_tags(state.tags_edit)));
    ui.add_space(10.0f);
    caption(ui, "Chú thích của tôi");
    if (edit_field(ui, "Chú thích của tôi", state.comment_edit, "Chú thích của bạn…", {w, 100.0f}, true))
        actions.push_back(kifu_text(KifuTag::Annotate, state.comment_edit));
    ui.add_space(12.0f);
    // Filling the optional with the record's present FEN is what opens the dialog; record_dialogs
    // draws it and the edits happen on this copy.
    if (action_card(ui, state.textures, "Vị trí đầu của ván", start_card_subtitle(open.record.start_fen), 27, w))
        state.start_fen_dialog = open.record.start_fen;
    ui.add_space(8.0f);
    if (action_card(ui, state.textures, "Xếp thế cờ", "Kéo quân vào thế mới", 29, w)) {
        // With no moves there is no tree to lose, so setup starts at once. Otherwise
        // record_dialogs asks first, and sends the same SetupEnter on agreement.
        if (open.record.root.children.empty())
            actions.push_back(kifu_of(KifuTag::SetupEnter));
        else
            state.confirm_new_setup = true;
    }
    ui.add_space(8.0f);
    // The dialog works on a clone of the metadata, so cancelling leaves the record as it was.
    if (action_card(ui, state.textures, "Thông tin kỳ phổ", "Ngày tạo, thống kê…", 30, w))
        state.info_dialog = clone_library_record_row(open.record.meta);
    ui.add_space(8.0f);
}

// Edits the FEN in place and leaves the text unchecked. The function sets close to true but never
// to false, so the caller must start it at false.
void start_position_dialog_content(Ui& ui, std::string_view title, bool wide, std::string& fen,
                                   std::vector<KifuAction>& actions, bool& close) {
    (void)wide;  // the frame reads the wide-layout switch itself
    dialog_body(ui, title, [&](Ui& body) {
        body.add_space(4.0f);
        Painter p = body.painter();
        const float w = body.available_width();
        const Galley g = p.layout("Thay vị trí đầu sẽ xóa cây nước hiện tại. Bạn có thể hoàn tác trước khi lưu.",
                                  FontId{15.0f}, w, TextWrap::Wrap);
        // Painting does not advance the layout, so the wrapped text's height is reserved first.
        // Without that the FEN label would be drawn over the warning.
        const Rect r = body.allocate_exact_size({w, g.size.y});
        p.galley(r.min, g, theme_dialog_text.pick());
        body.label("FEN", FontId{15.0f}, theme_dialog_text.pick());
        (void)themed_text_area(body, fen, "FEN");
        // The dialog closes as the action is sent, without waiting to learn whether the FEN was
        // accepted.
        if (themed_button(body, "Dùng vị trí này", kPrimary, true, true)) {
            actions.push_back(kifu_text(KifuTag::SetFen, fen));
            close = true;
        }
        if (themed_button(body, "Hủy", kSecondary, true, true)) close = true;
    });
}

void record_tab_row(Ui& ui, KifuScreenState& state, Rect rect) {
    region(ui, "kifu-tab-row", rect, false, [&](Ui& row) { record_panel_tabs(row, state.narrow_tab); });
}

// Draws the tree list between the heading and the bottom edge. Editing adds an undo row above the
// list and a branch row below it, and the list shrinks to make room for both.
void move_tree_panel(Ui& ui, KifuScreenState& state, Rect panel, const OpenRecord& open, bool editing,
                     std::vector<KifuAction>& actions) {
    const float l = panel.min.x, r = panel.max.x, t = panel.min.y, y1 = panel.max.y;
    panel_heading(ui, state.textures, panel, "Cây nước đi", kMoveTreeIconUv);
    if (editing) {
        if (record_button(ui, state.textures, Rect::from_min_size({r - 268.0f, t + 62.0f}, {120.0f, 38.0f}), "Hoàn tác",
                          24, kVariantPlain, true)
                .clicked)
            actions.push_back(kifu_of(KifuTag::UndoEdit));
        if (record_button(ui, state.textures, Rect::from_min_size({r - 140.0f, t + 62.0f}, {120.0f, 38.0f}), "Làm lại",
                          25, kVariantPlain, true)
                .clicked)
            actions.push_back(kifu_of(KifuTag::RedoEdit));
    }
    // While editing, the undo row ends at t + 100 and the branch row begins at y1 - 58, so the
    // list keeps 16 and 12 points of distance. Moving either row means changing these bounds too.
    const float list_top = editing ? t + 116.0f : t + 66.0f;
    const float list_bottom = editing ? y1 - 70.0f : y1 - 20.0f;
    std::vector<KifuAction> rows;
    ImGui::SetCursorScreenPos({l + 16.0f, list_top});
    // The minimum of 1 point keeps the list's size positive when the panel is narrower than its
    // margins or too low for its rows.
    record_move_tree(ui, "kifu-move-tree", {std::max(r - l - 32.0f, 1.0f), std::max(list_bottom - list_top, 1.0f)},
                     open, rows);
    for (KifuAction& a : rows) actions.push_back(std::move(a));
    if (!editing) return;
    // The 44 points are two side margins of 16 and a gap of 12. A panel 344 wide gives two buttons
    // of 150, the second from 178 to 328.
    const float bw = (panel.width() - 44.0f) / 2.0f;
    const bool branch = !at_root(open);
    // No node is created here: the button sends Prev, the step back to the move before.
    if (record_button(ui, state.textures, Rect::from_min_size({l + 16.0f, y1 - 58.0f}, {bw, 46.0f}), "Thêm nhánh", 7,
                      kVariantPlain, branch)
            .clicked)
        actions.push_back(kifu_of(KifuTag::Prev));
    // Only raises the flag; the deletion is sent by record_dialogs after the question is answered.
    if (record_button(ui, state.textures, Rect::from_min_size({l + 28.0f + bw, y1 - 58.0f}, {bw, 46.0f}), "Xóa nhánh",
                      29, kVariantDestructive, branch)
            .clicked)
        state.confirm_delete_branch = true;
}

// While editing, the whole area under the heading is the scrolling form and the function returns
// early. Otherwise it shows three read-only rows and the comment from the top down, with the
// buttons anchored to the bottom edge.
void record_info_panel(Ui& ui, KifuScreenState& state, Rect panel, const OpenRecord& open, bool editing,
                       std::vector<KifuAction>& actions) {
    const float l = panel.min.x, t = panel.min.y, x1 = panel.max.x, y1 = panel.max.y;
    panel_heading(ui, state.textures, panel, "Thông tin kỳ phổ", kRecordInfoIconUv);
    const float x = l + 24.0f, w = (x1 - l) - 48.0f;
    float y = t + 68.0f;
    if (editing) {
        region(ui, "kifu-info-form", {{x, y}, {x1 - 24.0f, y1 - 16.0f}}, true,
               [&](Ui& form) { record_info_form(form, state, open, actions); });
        return;
    }
    Painter p = ui.painter();
    const record::RecordMeta& m = open.record.meta;
    const std::array<std::pair<std::string_view, std::string>, 3> rows{{
        {"Tên ván", m.title},
        {"Đỏ – Đen", fmt::format("{} – {}", m.red, m.black)},
        {"Kết quả", std::string(result_short_name(m.result))},
    }};
    for (const auto& [label, value] : rows) {
        p.text({x, y + 10.0f}, Align2::left_center(), label, FontId{15.0f}, kifu_label.pick());
        p.text({x, y + 34.0f}, Align2::left_center(), value, FontId{17.0f}, kifu_ink.pick());
        // Text painted directly is no widget, so it is reported to the context separately, with id
        // 0 because it cannot be interacted with.
        ui.ctx().note_widget(
            {value, WidgetRole::Label, Rect::from_min_size({x, y + 24.0f}, {w, 20.0f}), true, false, 0});
        y += 62.0f;
    }
    if (auto comment = panel_comment_text(open)) {
        wrapped_text(p, {x, y + 6.0f}, *comment, FontId{15.0f}, kifu_ink.pick(), w);
        ui.ctx().note_widget(
            {*comment, WidgetRole::Label, Rect::from_min_size({x, y + 6.0f}, {w, 20.0f}), true, false, 0});
    }
    // The availability test comes first, so without practice the button is neither drawn nor
    // clickable. Its place 8 points above the next button then stays empty.
    if (state.practice_available && record_button(ui, state.textures, Rect::from_min_size({x, y1 - 126.0f}, {w, 48.0f}),
                                                  "Tự luyện từ đây", 11, kVariantPlain, true)
                                        .clicked)
        actions.push_back(kifu_of(KifuTag::Practice));
    if (record_button(ui, state.textures, Rect::from_min_size({x, y1 - 70.0f}, {w, 48.0f}), "Chuyển sang soạn", 2,
                      kVariantEmphasised, true)
            .clicked)
        actions.push_back(kifu_flag(KifuTag::SetEdit, true));
}

// The rules sit 190 points above the panel's bottom unless the content above reaches further down.
// With y1 = 800, content ending at 500 gives 610, and content ending at 640 gives 646.
float setup_rules_top(float y, float y1) { return std::max(y + 6.0f, y1 - 190.0f); }

// Does nothing unless a setup is in progress. A running y places the buttons, the piece count and
// the messages from the top, while the rules and the closing buttons are measured from the bottom.
void setup_panel(Ui& ui, KifuScreenState& state, Rect panel, std::vector<KifuAction>& actions) {
    if (!state.setup) return;
    const KifuSetupView view = *state.setup;  // the panel works on a copy of the messages
    const ThemeTextures& tex = state.textures;
    const float l = panel.min.x, r = panel.max.x, y1 = panel.max.y;
    // Two half-width buttons and their gap of 8 fill the content width. A panel 352 wide gives cw
    // = 320 and hw = 156, with the right button starting 164 after x.
    const float x = l + 16.0f, cw = (r - l) - 32.0f, hw = (cw - 8.0f) / 2.0f, xr = x + hw + 8.0f;
    panel_heading(ui, tex, panel, "Xếp thế cờ", kSetupIconUv);
    float y = panel.min.y + 70.0f;
    const std::string side = fmt::format("Lượt đi: {}", view.red_to_move ? "Đỏ" : "Đen");
    if (record_button(ui, tex, Rect::from_min_size({x, y}, {cw, 46.0f}), side, 20, kVariantPlain, true).clicked)
        actions.push_back(kifu_of(KifuTag::SetupToggleSide));
    y += 56.0f;
    // Disabled on an empty board, where there is nothing to clear.
    if (record_button(ui, tex, Rect::from_min_size({x, y}, {cw, 46.0f}), "Quét sạch bàn", 29, kVariantDestructive,
                      view.pieces_on_board > 0)
            .clicked)
        actions.push_back(kifu_of(KifuTag::SetupClear));
    y += 56.0f;
    if (record_button(ui, tex, Rect::from_min_size({x, y}, {cw, 46.0f}), "Thế khai cuộc", 27, kVariantPlain, true)
            .clicked)
        actions.push_back(kifu_of(KifuTag::SetupStandard));
    y += 56.0f;
    if (record_button(ui, tex, Rect::from_min_size({x, y}, {hw, 42.0f}), "Hoàn tác", 24, kVariantPlain, view.can_undo)
            .clicked)
        actions.push_back(kifu_of(KifuTag::SetupUndo));
    if (record_button(ui, tex, Rect::from_min_size({xr, y}, {hw, 42.0f}), "Làm lại", 25, kVariantPlain, view.can_redo)
            .clicked)
        actions.push_back(kifu_of(KifuTag::SetupRedo));
    y += 52.0f;
    // Copying, pasting and finishing are disabled while the setup is busy; the side toggle and the
    // cancel button stay available.
    if (record_button(ui, tex, Rect::from_min_size({x, y}, {hw, 42.0f}), "Chép FEN", 10, kVariantPlain, !view.busy)
            .clicked)
        actions.push_back(kifu_of(KifuTag::SetupCopyFen));
    if (record_button(ui, tex, Rect::from_min_size({xr, y}, {hw, 42.0f}), "Dán FEN", 9, kVariantPlain, !view.busy)
            .clicked)
        actions.push_back(kifu_text(KifuTag::SetupPasteFen, std::string()));
    Painter p = ui.painter();
    const std::string count = fmt::format("Quân trên bàn: {} / 32", view.pieces_on_board);
    // y still marks the top of the FEN buttons, which are 42 high, so the count is centred 22
    // points below them.
    p.text({x, y + 64.0f}, Align2::left_center(), count, FontId{15.0f}, kifu_label.pick());
    ui.ctx().note_widget({count, WidgetRole::Label, Rect::from_min_size({x, y + 54.0f}, {cw, 20.0f}), true, false, 0});
    y += 82.0f;
    // Messages stack at their wrapped heights with 4 points between them, and the final y can push
    // the rules text down.
    for (const std::string& m : view.messages) {
        const float h = wrapped_text(p, {x, y}, m, FontId{15.0f}, kifu_error.pick(), cw);
        ui.ctx().note_widget({m, WidgetRole::Label, Rect::from_min_size({x, y}, {cw, h}), true, false, 0});
        y += h + 4.0f;
    }
    const float rules = setup_rules_top(y, y1);
    const float rh = wrapped_text(p, {x, rules}, kRulesText, FontId{14.0f}, kifu_label.pick(), cw);
    ui.ctx().note_widget(
        {std::string(kRulesText), WidgetRole::Label, Rect::from_min_size({x, rules}, {cw, rh}), true, false, 0});
    if (record_button(ui, tex, Rect::from_min_size({x, y1 - 58.0f}, {hw, 46.0f}), "Hủy", kNoIcon, kVariantPlain, true)
            .clicked)
        actions.push_back(kifu_of(KifuTag::SetupCancel));
    if (record_button(ui, tex, Rect::from_min_size({xr, y1 - 58.0f}, {hw, 46.0f}), "Xong", 26, kVariantEmphasised,
                      !view.busy)
            .clicked)
        actions.push_back(kifu_of(KifuTag::SetupDone));
}

// Each dialog has its own flag or optional in the state and is drawn while that is set. Answers
// become actions here, after the flag has been cleared.
void record_dialogs(Ui& ui, KifuScreenState& state, std::vector<KifuAction>& actions) {
    if (state.confirm_delete_branch) {
        const std::array<ConfirmButton, 2> buttons{{{"Xóa nhánh", kVariantDestructive}, {"Hủy", kVariantPlain}}};
        if (auto chosen = confirm_card(ui, state.textures, "Xóa nhánh?",
                                       "Xóa nước này và các nhánh con trong bản nháp. Có thể hoàn tác.", buttons)) {
            // Any answer ends the question, but only index 0 deletes. Escape yields the last
            // index, which is the cancel button.
            state.confirm_delete_branch = false;
            if (*chosen == 0) actions.push_back(kifu_of(KifuTag::DeleteBranch));
        }
    }
    if (state.confirm_new_setup) {
        const std::array<ConfirmButton, 2> buttons{{{"Tiếp tục xếp thế", kVariantDestructive}, {"Hủy", kVariantPlain}}};
        if (auto chosen = confirm_card(
                ui, state.textures, "Xếp thế mới?",
                "Xếp thế mới sẽ xóa cây nước hiện tại của kỳ phổ này. Có thể hoàn tác sau khi bấm Xong.", buttons)) {
            state.confirm_new_setup = false;
            if (*chosen == 0) actions.push_back(kifu_of(KifuTag::SetupEnter));
        }
    }
    if (state.confirm_leave) {
        const std::array<ConfirmButton, 3> buttons{{{"Lưu và rời đi", kVariantEmphasised},
                                                    {"Không lưu", kVariantDestructive},
                                                    {"Tiếp tục soạn", kVariantPlain}}};
        if (auto chosen = confirm_card(ui, state.textures, "Rời trình soạn?", "Kỳ phổ có thay đổi chưa lưu.",
                                       buttons)) {
            state.confirm_leave = false;
            if (*chosen == 0) {
                // The form sends a draft only on loss of focus, so all three are sent here, ahead
                // of Save, to cover text still being edited. Back comes last, after the save has
                // been requested.
                actions.push_back(kifu_text(KifuTag::Annotate, state.comment_edit));
                actions.push_back(kifu_text(KifuTag::Title, state.title_edit));
                actions.push_back(kifu_tags(parse_tags(state.tags_edit)));
                actions.push_back(kifu_of(KifuTag::Save));
                actions.push_back(kifu_of(KifuTag::Back));
            } else if (*chosen == 1) {
                actions.push_back(kifu_flag(KifuTag::Back, true));  // leaves without the edits
            }
        }
    }
    if (auto info = record_info_dialog(ui.ctx(), state.info_dialog)) actions.push_back(kifu_info(std::move(*info)));
    if (state.start_fen_dialog) {
        // The text is taken out of the state for the frame and put back below unless the dialog
        // closed. Leaving the optional empty is what closes it; putting the text back preserves
        // what was typed.
        std::string fen = std::move(*state.start_fen_dialog);
        state.start_fen_dialog.reset();
        bool close = false;
        modal_dialog(ui.ctx(), "Vị trí đầu", "kifu-fen", false, [&](Ui& body) {
            start_position_dialog_content(body, "Vị trí đầu", wide_layout(), fen, actions, close);
        });
        if (!close) state.start_fen_dialog = std::move(fen);
    }
}

}  // namespace velqa::screens
