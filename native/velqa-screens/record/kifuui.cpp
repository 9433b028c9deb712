/*
 * Draws the small controls of the record screen and works out what they show: the move list in
 * text form, the step buttons, the edit toolbar, the title and tag fields, icon tiles and tabs.
 * The record is only read; a click or a finished edit mostly becomes a KifuAction appended to the
 * caller's list, while tiles and tabs hand their result back directly. order_kifu_actions then
 * moves the leading tags to the front. Controls are rebuilt on each call, so what lasts between
 * frames sits in strings and fields the caller passes by reference.
 */
#include "velqa-screens/record/kifuui.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "velqa-ui/context.hpp"
#include "velqa-ui/palette.hpp"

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
using ui::palette_deep_accent;
using ui::palette_ink;
using ui::palette_ink_strong;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::StrokeKind;
using ui::TextureId;
using ui::TextWrap;
using ui::theme_focus;
using ui::theme_text;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;

std::string_view export_extension(ExportFormat f) {
    switch (f) {
        case ExportFormat::Tsm: return "tsm";
        case ExportFormat::Pgn: return "pgn";
        case ExportFormat::Xqf: return "xqf";
        case ExportFormat::Cbl: return "cbl";
    }
    // Reached when the value is none of the four cases above, so the caller still gets a usable
    // extension.
    return "tsm";
}

// The test is on the tag's position in KifuKind, both ends included, so inserting or moving an
// enumerator there changes which actions lead.
bool kifu_action_leads(KifuTag t) { return std::uint8_t(t) >= 7 && std::uint8_t(t) <= 11; }

void order_kifu_actions(std::vector<KifuAction>& actions) {
    // The key is "does not lead"; both sorts are stable, so each group keeps its order.
    auto key = [](const KifuAction& a) { return kifu_action_leads(a.kind) ? 0 : 1; };
    // Up to 20 actions are sorted in place by insertion. With keys 1, 0, 1, 0 the two zeros move
    // left past the ones and the result is 0, 0, 1, 1, each pair still in the order it was raised.
    if (actions.size() < 21) {
        for (std::size_t i = 1; i < actions.size(); ++i) {
            std::size_t j = i;
            // The comparison must stay strict: with >= two actions of equal key would swap, and a
            // title raised before a save could end up after it if both are in the same group.
            while (j > 0 && key(actions[j - 1]) > key(actions[j])) {
                std::swap(actions[j - 1], actions[j]);
                --j;
            }
        }
        return;
    }
    std::stable_sort(actions.begin(), actions.end(),
                     [&](const KifuAction& a, const KifuAction& b) { return key(a) < key(b); });
}

// The theme is asked on each call, so a colour fetched while drawing follows a theme switch; a
// stored result would not.
Color32 KifuColourPair::pick() const { return is_liquid_light() ? light : dark; }

namespace {

using record::NodeId;
using record::RecordNode;

// The dark theme's colour comes first here, the reverse of the order in KifuColourPair.
Color32 jade_light(Color32 jade, Color32 light) { return is_liquid_light() ? light : jade; }

// These are the code points Unicode counts as white space, among them the no-break space U+00A0.
// The zero-width space U+200B is not one, nor is U+FFFD, so trimming stops at a broken byte.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point starting at `i` and its length; a broken sequence counts as one byte.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length; 0 marks a byte that can't start a sequence, such as a stray
    // continuation byte. The index must be inside the text, because s[i] is read before any check.
    std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return {0xFFFD, 1};
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        const auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) return {0xFFFD, 1};
        // Each continuation byte adds six bits. For "Đ", bytes C4 90, the lead leaves 4, and 4 *
        // 64 + 0x10 gives 0x110.
        c = (c << 6) | (cb & 0x3F);
    }
    return {c, n};
}

// The result is a view into the caller's text, so it must not outlive it.
std::string_view trim(std::string_view s) {
    // Leading: decode forwards; trailing: step back to the start of each last code point.
    std::size_t i = 0;
    while (i < s.size()) {
        const auto [c, n] = decode_at(s, i);
        if (!is_white_space(c)) break;
        i += n;
    }
    s.remove_prefix(i);
    while (!s.empty()) {
        // Starts at the last byte and steps back over continuation bytes, looking at four bytes at
        // most, the longest sequence. A final no-break space, C2 A0, is thus found from C2 and
        // removed whole.
        std::size_t start = s.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) --start;
        const auto [c, n] = decode_at(s, start);
        // The decoded character has to end exactly at the end of the text. For a tail such as C2
        // A0 A0 it ends one byte short, so trimming stops instead of cutting at the wrong place.
        if (start + n != s.size() || !is_white_space(c)) break;
        s.remove_suffix(n);
    }
    return s;
}

// The label is also the widget's identity: the part from "##" on is not painted but still tells
// apart two buttons that show the same words.
bool small_button(Ui& ui, std::string_view label, Vec2 size, Color32 fill, Color32 text) {
    const Response r = ui.allocate_response(size, Sense::clicks(), label);
    Painter p = ui.painter();
    const std::string_view shown = label.substr(0, label.find("##"));
    p.rect(r.rect, CornerRadius::same(6), r.hovered ? palette_ink() : fill, {1.0f, palette_accent_veil()});
    // The focus ring is drawn outside the button's edge, so it stays visible with either fill.
    if (r.has_focus)
        p.rect_stroke(r.rect.expand(2.0f), CornerRadius::same(6), {2.0f, theme_focus.pick()}, StrokeKind::Outside);
    p.text(r.rect.center(), Align2::center_center(), shown, FontId{14.0f}, text);
    return r.clicked;
}

float text_width(Ui& ui, std::string_view text, FontId font) {
    return ui.painter().layout(text, font, 0.0f, TextWrap::None).size.x;
}

// A left-to-right flow that wraps at `width`; the caller's layout gets its whole height.
class Flow {
public:
    // The cursor is read once, here, and later places are counted from it. A width below 1 is
    // raised to 1.
    Flow(Ui& ui, float width) : ui_(ui), left_(ui.cursor().x), top_(ui.cursor().y), width_(std::max(width, 1.0f)) {
        x_ = left_;
        y_ = top_;
    }
    Rect place(Vec2 size) {
        // An item wraps only if something already stands on its line, so one wider than the whole
        // flow gets a line to itself with no empty line before it. At width 100, items 60 and 30
        // wide share a line and leave x at 98; a third, 20 wide, would end at 118 and starts the
        // next line, 4 below the tallest item.
        if (x_ > left_ && x_ + size.x > left_ + width_) {
            x_ = left_;
            y_ += line_ + 4.0f;
            line_ = 0.0f;
        }
        const Rect r = Rect::from_min_size({x_, y_}, size);
        x_ += size.x + 4.0f;
        line_ = std::max(line_, size.y);
        return r;
    }
    // Call this once, after the last place: place only computes rectangles, and this is where the
    // layout is given the used area. With nothing placed the height is 0.
    void finish() {
        ImGui::SetCursorScreenPos({left_, top_});
        (void)ui_.allocate_exact_size({width_, y_ + line_ - top_});
    }
    Ui& ui() { return ui_; }

private:
    Ui& ui_;
    float left_, top_, width_, x_, y_, line_ = 0.0f;
};

void flow_text(Flow& f, std::string_view text, FontId font) {
    Painter p = f.ui().painter();
    Galley g = p.layout(text, font, 0.0f, TextWrap::None);
    // The same height of 24 as the move labels, so brackets and moves line up on one line.
    const Rect r = f.place({g.size.x, 24.0f});
    p.galley(align_rect(Align2::left_center(), {r.min.x, r.center().y}, g.size).min, std::move(g), theme_text.pick());
}

void inline_move_label(Flow& f, const RecordNode& node, const NodeId& current, std::vector<KifuAction>& actions) {
    Ui& ui = f.ui();
    const std::string text = kifu_node_label(node) + std::string(inline_move_marker(node));
    const FontId font{14.0f};
    Painter p = ui.painter();
    Galley g = p.layout(text, font, 0.0f, TextWrap::None);
    const Rect r = f.place({g.size.x + 8.0f, 24.0f});
    const bool selected = node.id == current;
    // The node id keeps moves with equal text in different variations from sharing one click
    // target.
    const std::string id = text + "##inline-" + std::string(node.id.str());
    const Response resp = ui.interact(r, ui.id_of(id), Sense::clicks(), id, WidgetRole::Selectable, selected);
    if (selected)
        p.rect(r, CornerRadius::same(4), palette_deep_accent(), {1.0f, palette_accent_veil()});
    else if (resp.hovered)
        p.rect_filled(r, CornerRadius::same(4), palette_ink());
    p.galley(align_rect(Align2::center_center(), r.center(), g.size).min, std::move(g), theme_text.pick());
    // This compares with the exact text inline_move_marker returns, leading space included;
    // changing one without the other loses the tooltip.
    if (resp.hovered && inline_move_marker(node) == " ⚠") {
        // Errors are preferred; the blocked entry is shown only where there are none.
        auto it = node.ext.find("validation.errors");
        if (it == node.ext.end()) it = node.ext.find("validation.blocked");
        // The message goes in as an argument, so a percent sign inside it is not read as a format.
        if (it != node.ext.end()) ImGui::SetTooltip("%s", it->second.c_str());
    }
    if (resp.clicked) actions.push_back(kifu_node(node.id));
}

// Draws what follows `start`, not `start` itself, which the caller has already drawn or, for the
// root, leaves out. If the root has children A and B, A is followed by C and B by D, the result
// reads A ( B D ) C: the alternatives to a move stand right after it, before its own line goes on.
void inline_move_branch(Flow& f, const RecordNode& start, const NodeId& current, unsigned depth,
                        std::vector<KifuAction>& actions) {
    const RecordNode* n = &start;
    while (!n->children.empty()) {
        const RecordNode& c0 = n->children[0];
        inline_move_label(f, c0, current, actions);
        // Depths 0 to 5 write their variations out. From depth 6 on a single "(…)" stands for all
        // alternatives at that move, which also bounds the recursion.
        if (depth <= 5) {
            for (std::size_t k = 1; k < n->children.size(); ++k) {
                flow_text(f, "(", FontId{14.0f});
                inline_move_label(f, n->children[k], current, actions);
                inline_move_branch(f, n->children[k], current, depth + 1, actions);
                flow_text(f, ")", FontId{14.0f});
            }
        } else if (n->children.size() > 1) {
            flow_text(f, "(…)", FontId{12.0f});
        }
        // The first-child line is followed by this loop rather than by recursion, so a long game
        // adds no stack depth.
        n = &c0;
    }
}

// A one-line text field bound to `text`; true in the frame it loses keyboard focus.
bool text_field(Ui& ui, std::string_view label, std::string& text, float width, const char* hint) {
    ImGui::SetNextItemWidth(std::max(width, 40.0f));
    const std::string id = "##field-" + std::string(label);
    auto resize = [](ImGuiInputTextCallbackData* d) {
        if (d->EventFlag == ImGuiInputTextFlags_CallbackResize) {
            auto* s = static_cast<std::string*>(d->UserData);
            // Growing the string may move its storage, so ImGui must be given the new pointer
            // before it writes on.
            s->resize(std::size_t(d->BufTextLen));
            d->Buf = s->data();
        }
        return 0;
    };
    // Read before the field is drawn, because drawing it moves the cursor.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::uint32_t field_id = ImGui::GetID(id.c_str());
    // The buffer size counts the closing zero, which capacity() leaves out.
    ImGui::InputTextWithHint(id.c_str(), hint, text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                             resize, &text);
    // This asks about the item drawn last, so no other item may come between it and the field. It
    // is also true when the field is left with its text unchanged.
    const bool left = ImGui::IsItemDeactivated();
    const ImVec2 size = ImGui::GetItemRectSize();
    ui.ctx().note_widget({std::string(label.substr(0, label.find("##"))), WidgetRole::TextInput,
                          Rect::from_min_size({at.x, at.y}, {size.x, size.y}), ui.is_enabled(), false, field_id});
    return left;
}

}  // namespace

std::vector<const RecordNode*> current_line(const OpenRecord& open) {
    const RecordNode& root = open.record.root;
    std::vector<const RecordNode*> line;
    if (auto path = record::path_to_node(root, open.current_node)) line = std::move(*path);
    const RecordNode* at = nullptr;
    // The search below covers only the root's children and what is under them, so the root itself
    // needs its own case.
    if (open.current_node == root.id) {
        at = &root;
    } else {
        for (const RecordNode& c : root.children)
            if ((at = record::find_node_by_id(c, open.current_node))) break;
    }
    if (!at) return line;
    // The path already ends with the current node, so only its successors are added. The returned
    // pointers refer to nodes of the open record and hold only while its tree is unchanged.
    while (!at->children.empty()) {
        at = &at->children[0];
        line.push_back(at);
    }
    return line;
}

std::vector<std::string> parse_tags(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The bound includes the end of the text, so a final comma gives one last, empty piece. From
    // "a, ,b," the pieces are "a", "", "b" and "", and the result is "a" and "b". Repeated tags
    // are kept.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
        const std::string_view piece = trim(text.substr(start, end - start));
        if (!piece.empty()) out.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

std::string kifu_node_label(const RecordNode& node) {
    if (node.move_san) return *node.move_san;
    if (!node.move_uci.empty()) return node.move_uci;
    // A node with neither form of move, such as the start position, gets this word.
    return "Đầu";
}

std::string_view inline_move_marker(const RecordNode& node) {
    // A warning hides the comment star: a node with both shows only the warning.
    if (node.ext.contains("validation.errors") || node.ext.contains("validation.blocked")) return " ⚠";
    if (node.comment_external || node.comment_mine) return "*";
    return "";
}

void record_navigation_row(Ui& ui, float width, std::vector<KifuAction>& actions) {
    // 24 of the width is held back for the gaps between the four buttons: a width of 324 gives 75
    // for each. The lower limit of 1 keeps a very narrow panel from giving a negative size.
    const Vec2 size{std::max((width - 24.0f) / 4.0f, 1.0f), 32.0f};
    const Color32 fill = palette_ink_strong(), text = theme_text.pick();
    ui.horizontal([&](Ui& row) {
        if (small_button(row, "⏮", size, fill, text)) actions.push_back(kifu_of(KifuTag::First));
        if (small_button(row, "◀", size, fill, text)) actions.push_back(kifu_of(KifuTag::Prev));
        // Stepping forward takes child 0, the same line inline_move_list follows; other children
        // are reached through variation_chooser.
        if (small_button(row, "▶", size, fill, text)) actions.push_back(kifu_next(0));
        if (small_button(row, "⏭", size, fill, text)) actions.push_back(kifu_of(KifuTag::Last));
    });
}

void variation_chooser(Ui& ui, const RecordNode& current, std::vector<KifuAction>& actions) {
    ui.horizontal([&](Ui& row) {
        row.label("Biến:", FontId{13.0f}, opaque(197, 165, 116));
        for (std::size_t i = 0; i < current.children.size(); ++i) {
            const std::string label = kifu_node_label(current.children[i]);
            // The index keeps two children with the same label apart. The width below is measured
            // without this suffix, since it is not painted.
            const std::string id = label + "##child-" + std::to_string(i);
            if (small_button(row, id, {text_width(row, label, FontId{14.0f}) + 20.0f, 28.0f}, palette_ink_strong(),
                             theme_text.pick()))
                actions.push_back(kifu_next(i));
        }
    });
}

void inline_move_list(Ui& ui, float width, const OpenRecord& open, std::vector<KifuAction>& actions) {
    Flow f(ui, width - 8.0f);
    inline_move_branch(f, open.record.root, open.current_node, 0, actions);
    f.finish();
}

void record_edit_toolbar(Ui& ui, std::vector<KifuAction>& actions, const std::string& comment_edit,
                         const std::string& title_edit, const std::string& tags_edit) {
    ui.horizontal([&](Ui& row) {
        const FontId font{14.0f};
        auto size = [&](std::string_view l) { return Vec2{text_width(row, l, font) + 24.0f, 32.0f}; };
        if (small_button(row, "↶ Hoàn tác", size("↶ Hoàn tác"), palette_ink_strong(), theme_text.pick()))
            actions.push_back(kifu_of(KifuTag::UndoEdit));
        if (small_button(row, "↷ Làm lại", size("↷ Làm lại"), palette_ink_strong(), theme_text.pick()))
            actions.push_back(kifu_of(KifuTag::RedoEdit));
        if (small_button(row, "Lưu vào thư viện", size("Lưu vào thư viện"), opaque(197, 165, 116),
                         opaque(14, 26, 22))) {
            // The three edits go in before the save, taken from the strings as they stand, so text
            // in a field that still has the focus and has not yet raised its own action is
            // included.
            actions.push_back(kifu_text(KifuTag::Annotate, comment_edit));
            actions.push_back(kifu_text(KifuTag::Title, title_edit));
            actions.push_back(kifu_tags(parse_tags(tags_edit)));
            actions.push_back(kifu_of(KifuTag::Save));
        }
    });
}

void title_field(Ui& ui, std::string& title_edit, float width, std::vector<KifuAction>& actions) {
    ui.horizontal([&](Ui& row) {
        row.label("Tên ván", FontId{14.0f}, kifu_label.pick());
        ImGui::SameLine();
        // The string changes with each key, but the action is raised only when the field is left,
        // giving one edit instead of one per letter.
        if (text_field(row, "Tên ván##title", title_edit, width - 70.0f, ""))
            actions.push_back(kifu_text(KifuTag::Title, title_edit));
    });
}

void tags_field(Ui& ui, std::string& tags_edit, float width, std::vector<KifuAction>& actions) {
    ui.horizontal([&](Ui& row) {
        row.label("Tag", FontId{14.0f}, kifu_label.pick());
        ImGui::SameLine();
        // The typed text stays as it is, spaces and spare commas included; only the action carries
        // the cleaned list.
        if (text_field(row, "Tag##tags", tags_edit, width - 70.0f, "tag1, tag2"))
            actions.push_back(kifu_tags(parse_tags(tags_edit)));
    });
}

bool icon_tile_button(Ui& ui, TextureId atlas, Rect tile, std::string_view label, std::uint8_t icon) {
    const Response r = ui.interact(tile, ui.id_of(label), Sense::clicks(), label);
    Painter p = ui.painter();
    const Color32 accent = jade_light(opaque(219, 192, 124), opaque(35, 115, 91));
    p.rect(tile, CornerRadius::same(4), r.hovered ? palette_ink() : palette_ink_strong(),
           {1.0f, r.hovered ? accent : palette_accent_veil()});
    // With no atlas texture the tile is drawn without its picture and still works as a button.
    if (atlas != 0) {
        // The atlas is a grid of 8 columns and 5 rows, counted along the rows, so icons 0 to 39
        // fall inside it. Icon 10 is column 2, row 1: u from 0.25 to 0.375, v from 0.2 to 0.4.
        const float col = float(icon % 8), row = float(icon / 8);
        const Rect uv{{col / 8.0f, row / 5.0f}, {(col + 1.0f) / 8.0f, (row + 1.0f) / 5.0f}};
        p.image(atlas, Rect::from_center_size({tile.center().x, tile.min.y + 20.0f}, {26.0f, 26.0f}), uv,
                jade_light(opaque(240, 217, 156), opaque(29, 106, 84)));
    }
    p.text({tile.center().x, tile.max.y - 13.0f}, Align2::center_center(), label.substr(0, label.find("##")),
           FontId{13.0f}, jade_light(opaque(239, 230, 207), opaque(24, 61, 52)));
    return r.clicked;
}

Response record_tab(Ui& ui, std::uint8_t& field, std::uint8_t value, std::string_view label) {
    // Selection is read before the click is applied, so the newly chosen tab is highlighted from
    // the next frame on.
    Response r = ui.selectable_label(field == value, label);
    // A click on the tab already selected is not marked as a change, so a caller can tell a real
    // switch from a repeated click.
    if (r.clicked && field != value) {
        field = value;
        r.mark_changed();
    }
    return r;
}

void record_panel_tabs(Ui& ui, std::uint8_t& narrow_tab) {
    ui.horizontal([&](Ui& row) {
        (void)record_tab(row, narrow_tab, 0, "Cây nước đi");
        (void)record_tab(row, narrow_tab, 1, "Thông tin ván");
    });
}

}  // namespace velqa::screens
