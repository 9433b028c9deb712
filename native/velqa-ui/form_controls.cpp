/*
 * Draws form fields, choices, menus and scroll areas on top of ImGui, in the theme's colours. Most
 * controls follow one path: lay out the text, reserve a rectangle that yields a `Response`, paint
 * into it, then act on the click. Menus are ImGui popups that must be submitted again in each
 * frame: a click opens one by name, `place_menu` sets its position, `begin_palette_popup` begins
 * it, and `menu_item` closes the open menus down to a level shared through the context's data.
 * That store also keeps what must last between frames, such as the start of a press and the height
 * of scrolled content.
 */
#include "velqa-ui/form_controls.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>

#include "velqa-ui/controls.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::ui {
namespace {

// `Save##3` shows as `Save`, and a label without `##` is shown whole. Callers still hand the full
// label to `allocate_response`, so equal texts can be told apart there.
std::string_view shown_part(std::string_view label) { return label.substr(0, label.find("##")); }

// Reads ImGui's last item, so it must be called before another item is submitted.
Rect last_item_rect() {
    return {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
            {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
}

// ImGui calls this when the typed text needs another length. Resizing may move the string's
// storage, so the new pointer has to be handed back, or ImGui would go on writing to the old one.
int grow_field_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* s = static_cast<std::string*>(data->UserData);
        s->resize(std::size_t(data->BufTextLen));
        data->Buf = s->data();
    }
    return 0;
}

void form_focus_outline(Painter& p, const Response& r) {
    if (r.has_focus)
        p.rect_stroke(r.rect.expand(2.0f), CornerRadius::same(4), {2.0f, theme_focus.pick()}, StrokeKind::Outside);
}

struct HoldMemory {
    // Empty while no press is being timed.
    std::optional<double> since;
};

// Leaves 16 over the 180 that `menu_item` and `submenu` ask for at the least.
constexpr float kMenuMinWidth = 196.0f;

// Where the menu `id` opens: at `at`, moved in by its size (as it was last frame) when it
// would run off the right or bottom edge of the screen.
void place_menu(const std::string& id, ImVec2 at) {
    char name[32];
    // This is the name ImGui itself gives a popup's window, built from the same id. `GetID`
    // depends on the current id stack, so the call must be made where the popup is opened and
    // begun.
    ImFormatString(name, sizeof name, "##Popup_%08x", ImGui::GetID(id.c_str()));
    // Only a settled size counts: a menu just opened is measured over its first frames.
    const ImGuiWindow* last = ImGui::FindWindowByName(name);
    if (last && last->WasActive && last->AutoFitFramesX <= 0 && last->AutoFitFramesY <= 0) {
        const ImVec2 screen = ImGui::GetIO().DisplaySize;
        // On a screen 800 wide, a menu 200 wide asked for at 700 opens at 600. One wider than the
        // screen would get a negative position, which the outer `max` turns into 0, so its left
        // edge stays visible.
        at.x = std::max(0.0f, std::min(at.x, screen.x - last->Size.x));
        at.y = std::max(0.0f, std::min(at.y, screen.y - last->Size.y));
    }
    // Both settings apply to the next window begun, so `begin_palette_popup` has to follow
    // directly.
    ImGui::SetNextWindowPos(at);
    // As wide as an entry from its first frame, so that its texts do not wrap letter by letter
    // while the menu measures itself.
    ImGui::SetNextWindowSizeConstraints({kMenuMinWidth, 0.0f}, {FLT_MAX, FLT_MAX});
}

// A menu's window in the palette in force where it opens: a menu opened on a panel drawn in
// the dark palette is dark too, whatever the theme.
bool begin_palette_popup(const std::string& id) {
    // Palette colours are premultiplied by alpha, while ImGui's style expects them straight. A
    // channel of 50 at alpha 100 becomes 50 / 100, that is 0.5. Alpha 0 is handled first because
    // it would divide by zero, and the cap at 1 catches channels above their alpha.
    const auto unmultiplied = [](Color32 c) -> ImVec4 {
        if (c.a == 0) return {0, 0, 0, 0};
        const float a = float(c.a) / 255.0f;
        const auto un = [a](std::uint8_t v) { return std::min(1.0f, float(v) / 255.0f / a); };
        return {un(c.r), un(c.g), un(c.b), a};
    };
    ImGui::PushStyleColor(ImGuiCol_PopupBg, unmultiplied(palette_ink_strong()));
    ImGui::PushStyleColor(ImGuiCol_Border, unmultiplied(palette_accent_veil()));
    // ImGui paints a window's background and border as it begins, so the two colours can be popped
    // at once and do not reach popups opened from inside. They are popped whether or not the menu
    // is open; `EndPopup` is owed only when this returns true.
    const bool open = ImGui::BeginPopup(id.c_str());
    ImGui::PopStyleColor(2);
    return open;
}

// How far a chosen entry closes the open menus: 0 all of them; a drop-down's list sets its
// own level while its entries are drawn, so a choice there leaves the menu around it open.
struct MenuCloseLevel {
    int level = 0;
};
// One value for the whole context, created at level 0 on first use. Whoever changes it must put
// the old level back.
MenuCloseLevel& menu_close_level(Ui& ui) {
    return ui.ctx().data().get_or_insert_with<MenuCloseLevel>(make_id("menu-close-level", ""),
                                                              [] { return MenuCloseLevel{}; });
}

}  // namespace

// Edits `text` in place. ImGui gets the string's own buffer with its capacity plus one for the
// closing zero, and `grow_field_string` enlarges it when typing goes past that.
Response masked_field(Ui& ui, std::string& text, std::string_view hint, std::string_view id) {
    const std::string toolkit_id = "##masked-" + std::string(id);
    // ImGui wants zero-terminated text, which a `string_view` does not promise.
    const std::string hint_z(hint);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {12.0f, 12.0f});
    ImGui::SetNextItemWidth(ui.available_width());
    const bool changed =
        ImGui::InputTextWithHint(toolkit_id.c_str(), hint_z.c_str(), text.data(), text.capacity() + 1,
                                 ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_Password, grow_field_string,
                                 &text);
    ImGui::PopStyleVar();
    Response r;
    // These queries describe the last item, so they must come before anything else is submitted.
    r.id = ImGui::GetItemID();
    r.rect = last_item_rect();
    r.enabled = ui.is_enabled();
    r.changed = changed;
    r.hovered = ImGui::IsItemHovered();
    r.has_focus = ImGui::IsItemActive();
    r.lost_focus = ImGui::IsItemDeactivated();
    // The widget is noted under its hint, or under `id` when there is none; the typed text is left
    // out.
    ui.ctx().note_widget({std::string(hint.empty() ? id : hint), WidgetRole::TextInput, r.rect, r.enabled, false, r.id});
    return r;
}

// Returns true in the frame of the click, when `value` has just been flipped. The box was painted
// before that, so the new mark shows one frame later.
bool check_box(Ui& ui, bool& value, std::string_view text) {
    Painter p = ui.painter();
    const FontId font{15.0f};
    // 30 is kept for the box: the text starts at 26, with 4 to spare.
    const float text_w = std::max(0.0f, ui.available_width() - 30.0f);
    Galley g = p.layout(shown_part(text), font, text_w, TextWrap::Wrap);
    // As wide as its text, so that a row can go on after it.
    Response r = ui.allocate_response({std::min(ui.available_width(), g.size.x + 30.0f), std::max(28.0f, g.size.y)},
                                      Sense::clicks(), text, WidgetRole::Checkbox, value);
    // The box is centred 14 below the top, not in the middle of the row, so with wrapped text it
    // stays beside the first lines.
    const Rect box = Rect::from_center_size({r.rect.min.x + 10.0f, r.rect.min.y + 14.0f}, {18.0f, 18.0f});
    p.rect(box, CornerRadius::same(4), value ? theme_accent.pick() : palette_ink(),
           {1.0f, value ? theme_accent.pick() : palette_accent_veil()});
    if (value) p.text(box.center(), Align2::center_center(), "✓", FontId{14.0f}, theme_on_accent.pick());
    form_focus_outline(p, r);
    p.galley({r.rect.min.x + 26.0f, r.rect.min.y + std::max(0.0f, (28.0f - g.size.y) * 0.5f)}, std::move(g),
             theme_text.pick());
    if (r.clicked) value = !value;
    return r.clicked;
}

// Does not change the selection itself: it reports the click, even on an option already selected,
// and leaves the rest to the caller.
bool radio_option(Ui& ui, bool selected, std::string_view text) {
    Painter p = ui.painter();
    const FontId font{16.0f};
    Galley g = p.layout(shown_part(text), font, 0.0f, TextWrap::None);
    const float h = std::max(28.0f, g.size.y);
    Response r = ui.allocate_response({std::min(ui.available_width(), g.size.x + 30.0f), h}, Sense::clicks(), text,
                                      WidgetRole::Radio, selected);
    const Vec2 c{r.rect.min.x + 10.0f, r.rect.center().y};
    p.circle(c, 9.0f, palette_ink(), {1.5f, selected ? theme_accent.pick() : palette_accent_veil()});
    if (selected) p.circle(c, 5.0f, theme_accent.pick(), {});
    form_focus_outline(p, r);
    p.galley(align_rect(Align2::left_center(), {r.rect.min.x + 26.0f, c.y}, g.size).min, std::move(g),
             theme_text.pick());
    return r.clicked;
}

// `clicked` is set by a click on any option, `changed` only when the choice moves to another one.
// The other members of the response keep their defaults. A `chosen` beyond the labels shows no
// option as selected.
Response radio_row(Ui& ui, std::span<const std::string_view> labels, std::size_t& chosen) {
    Response out;
    ui.horizontal([&](Ui& row) {
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (radio_option(row, chosen == i, labels[i])) {
                out.clicked = true;
                if (chosen != i) {
                    chosen = i;
                    out.changed = true;
                }
            }
        }
    });
    return out;
}

// Returns true only when another entry is picked; picking the current one just closes the list. A
// `chosen` beyond the labels shows an empty face rather than reading past the end. The box is as
// wide as its text, so it changes with the choice.
bool drop_down(Ui& ui, std::string_view id, std::span<const std::string_view> labels, std::size_t& chosen) {
    const std::string popup = "##drop-down-" + std::string(id);
    const std::string_view current = chosen < labels.size() ? labels[chosen] : std::string_view();
    Painter p = ui.painter();
    Galley g = p.layout(fmt::format("{}  ▾", current), FontId{15.0f}, 0.0f, TextWrap::None);
    const Vec2 pad = ui.button_padding();
    Response r = ui.allocate_response({g.size.x + 2.0f * pad.x, std::max(36.0f, g.size.y + 2.0f * pad.y)},
                                      Sense::clicks(), id, WidgetRole::ComboBox);
    p.rect(r.rect, CornerRadius::same(6), palette_ink(), {1.0f, palette_accent_veil()}, StrokeKind::Inside);
    form_focus_outline(p, r);
    p.galley(align_rect(Align2::left_center(), {r.rect.min.x + pad.x, r.rect.center().y}, g.size).min, std::move(g),
             theme_text.pick());
    // Opening only marks the popup as open. The block below runs in each frame and draws the list
    // for as long as it stays so.
    if (r.clicked) ImGui::OpenPopup(popup.c_str());
    bool changed = false;
    place_menu(popup, {r.rect.min.x, r.rect.max.y + 2.0f});
    if (begin_palette_popup(popup)) {
        Ui list(ui.ctx());
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (menu_item(list, labels[i]) && chosen != i) {
                chosen = i;
                changed = true;
            }
        }
        ImGui::EndPopup();
    }
    return changed;
}

// Like `drop_down`, but the caller supplies the face, the width and the entries, and handles the
// choice inside `items`.
void drop_down_menu(Ui& ui, std::string_view id, std::string_view face, float width,
                    const std::function<void(Ui&)>& items) {
    const std::string popup = "##drop-down-" + std::string(id);
    Painter p = ui.painter();
    const Vec2 pad = ui.button_padding();
    Galley g = p.layout(fmt::format("{}  ▾", face), FontId{15.0f}, 0.0f, TextWrap::None);
    Response r = ui.allocate_response({std::max(width, 1.0f), std::max(36.0f, g.size.y + 2.0f * pad.y)},
                                      Sense::clicks(), id, WidgetRole::ComboBox);
    p.rect(r.rect, CornerRadius::same(6), palette_ink(), {1.0f, palette_accent_veil()}, StrokeKind::Inside);
    form_focus_outline(p, r);
    {
        // A face longer than the box is cut at its right edge rather than spilling over.
        Painter clipped = p.with_clip_rect(r.rect.shrink(2.0f));
        clipped.galley(align_rect(Align2::left_center(), {r.rect.min.x + pad.x, r.rect.center().y}, g.size).min,
                       std::move(g), theme_text.pick());
    }
    // The box itself is noted under `id`, so the text on its face gets an entry of its own.
    ui.ctx().note_widget({std::string(face), WidgetRole::Label, r.rect, r.enabled, false, 0});
    if (r.clicked) ImGui::OpenPopup(popup.c_str());
    place_menu(popup, {r.rect.min.x, r.rect.max.y + 2.0f});
    if (begin_palette_popup(popup)) {
        Ui list(ui.ctx());
        MenuCloseLevel& close = menu_close_level(ui);
        const int outer = close.level;
        // Inside the popup the stack counts this list too, so size minus one is the list's own
        // level. For a list opened from one menu the size is 2 and the level 1: a choice closes
        // the list and keeps the menu at level 0.
        close.level = GImGui->BeginPopupStack.Size - 1;
        items(list);
        // The level is looked up again, so that putting it back does not rely on `close` staying
        // valid while `items` runs.
        menu_close_level(ui).level = outer;
        ImGui::EndPopup();
    }
}

// Closes every open popup and gives the focus back to the window beneath. With no popup open there
// is no level to close, hence the test.
void close_menus(Ui&) {
    if (!GImGui->OpenPopupStack.empty()) ImGui::ClosePopupToLevel(0, true);
}

void hover_text(Ui&, const Response& target, std::string_view text) {
    if (!target.hovered) return;
    const std::string z(text);
    // The text goes through `%s`, so a percent sign in it is not taken for a format.
    ImGui::SetTooltip("%s", z.c_str());
}

// The right edge is fixed here, from the room available at the start, and holds for all the lines
// that follow.
WrapLine::WrapLine(Ui& ui) : ui_(&ui), start_x_(ui.cursor().x), right_x_(ui.cursor().x + ui.available_width()) {}

// The room left on the current line after the usual spacing. With the right edge at 300, the last
// item ending at 200 and a spacing of 8, 92 is left: an item 90 wide stays on the line and one 100
// wide wraps.
float WrapLine::left() const {
    if (first_) return right_x_ - start_x_;
    return std::max(0.0f, right_x_ - last_right_ - ui_->item_spacing().x);
}

void WrapLine::item(float width, const std::function<void(Ui&)>& draw) {
    // ImGui moves to a new line after each item, so wrapping means doing nothing, and `SameLine`
    // takes the move back. The first item has no predecessor to join.
    if (!first_ && width <= left()) ImGui::SameLine();
    first_ = false;
    // The group makes whatever `draw` adds count as one item, so the right edge read below covers
    // all of it. That edge is the drawn one, which may differ from the `width` announced.
    ImGui::BeginGroup();
    draw(*ui_);
    ImGui::EndGroup();
    last_right_ = ImGui::GetItemRectMax().x;
}

// The `WrapLine` points to the inner `Ui` and ends with this call, so `add` must not keep a
// reference to it.
void wrap_line(Ui& ui, const std::function<void(WrapLine&)>& add) {
    ui.scope([&](Ui& inner) {
        WrapLine line(inner);
        add(line);
    });
}

void menu_button(Ui& ui, std::string_view label, const std::function<void(Ui&)>& items) {
    const std::string popup = "##menu-" + std::string(label);
    if (themed_button(ui, label, kSecondary, true, false)) ImGui::OpenPopup(popup.c_str());
    // Relies on `themed_button` leaving the button as ImGui's last item; the menu is hung from
    // this rectangle.
    const Rect button = last_item_rect();
    place_menu(popup, {button.min.x, button.max.y + 2.0f});
    if (begin_palette_popup(popup)) {
        Ui menu(ui.ctx());
        items(menu);
        ImGui::EndPopup();
    }
}

// Returns true in the frame the entry is chosen. The caller's popup is still begun at that point,
// so drawing goes on and `EndPopup` must follow as usual.
bool menu_item(Ui& ui, std::string_view label, bool enabled, bool marked) {
    bool clicked = false;
    ui.add_enabled_ui(enabled, [&](Ui& e) {
        Painter p = e.painter();
        Galley g = p.layout(shown_part(label), FontId{15.0f}, 0.0f, TextWrap::None);
        // Of the extra 48, 12 lie before the text and 36 after it, where the check mark goes.
        const float w = std::max(180.0f, g.size.x + 48.0f);
        const Response r = e.allocate_response({w, std::max(32.0f, g.size.y + 12.0f)}, Sense::clicks(), label,
                                               WidgetRole::MenuItem, marked);
        if (r.hovered || r.has_focus) p.rect_filled(r.rect, CornerRadius::same(4), palette_deep_accent());
        const Color32 colour = r.enabled ? theme_text.pick() : gamma_multiply(theme_text_muted.pick(), 0.6f);
        p.galley(align_rect(Align2::left_center(), {r.rect.min.x + 12.0f, r.rect.center().y}, g.size).min,
                 std::move(g), colour);
        if (marked)
            p.text({r.rect.max.x - 12.0f, r.rect.center().y}, Align2::right_center(), "✓", FontId{15.0f},
                   theme_accent.pick());
        clicked = r.clicked;
    });
    // Choosing an entry ends the menu and every menu it was opened from (a drop-down's list alone).
    if (clicked && !GImGui->OpenPopupStack.empty()) {
        const int level = std::clamp(menu_close_level(ui).level, 0, GImGui->OpenPopupStack.Size);
        ImGui::ClosePopupToLevel(level, true);
    }
    return clicked;
}

// An entry that opens a further menu to its right, on hovering as well as on a click. It closes
// nothing itself; the entries inside do that through `menu_item`.
void submenu(Ui& ui, std::string_view label, const std::function<void(Ui&)>& items) {
    const std::string popup = "##submenu-" + std::string(label);
    Painter p = ui.painter();
    Galley g = p.layout(shown_part(label), FontId{15.0f}, 0.0f, TextWrap::None);
    const float w = std::max(180.0f, g.size.x + 40.0f);
    const Response r =
        ui.allocate_response({w, std::max(32.0f, g.size.y + 12.0f)}, Sense::clicks(), label, WidgetRole::MenuItem);
    // Read before opening: the row stays lit while its menu is shown, and the popup is not opened
    // anew in each frame the pointer rests on it.
    const bool open = ImGui::IsPopupOpen(popup.c_str());
    if (r.hovered || open) p.rect_filled(r.rect, CornerRadius::same(4), palette_deep_accent());
    p.galley(align_rect(Align2::left_center(), {r.rect.min.x + 12.0f, r.rect.center().y}, g.size).min, std::move(g),
             theme_text.pick());
    p.text({r.rect.max.x - 10.0f, r.rect.center().y}, Align2::right_center(), "›", FontId{16.0f},
           theme_text_muted.pick());
    if ((r.clicked || r.hovered) && !open) ImGui::OpenPopup(popup.c_str());
    place_menu(popup, {r.rect.max.x + 2.0f, r.rect.min.y});
    if (begin_palette_popup(popup)) {
        Ui menu(ui.ctx());
        items(menu);
        ImGui::EndPopup();
    }
}

// Call this in each frame the target is drawn: it times the press and also draws the menu. There
// is no `place_menu` here, so ImGui puts the popup at the pointer.
void context_menu(Ui& ui, const Response& target, std::string_view id, const std::function<void(Ui&)>& items) {
    const std::string popup = "##context-" + std::string(id);
    // Kept under `id`, so two targets sharing one would also share their timer.
    HoldMemory& hold = ui.ctx().data().get_or_insert_with<HoldMemory>(make_id("press-and-hold", id),
                                                                      [] { return HoldMemory{}; });
    bool open = target.secondary_clicked;
    // Press and hold: the button held on the target, the pointer not dragged away.
    if (target.pressed && !target.dragged && target.enabled) {
        // Only the first frame of a press sets the start; the frames after it measure against
        // that.
        if (!hold.since) hold.since = ui.ctx().time();
        if (ui.ctx().time() - *hold.since >= kPressAndHoldSeconds) {
            open = true;
            hold.since.reset();
            ImGui::ClearActiveID();  // the release that follows is no click on the target
        } else {
            // A finger held still causes no input, so a frame is asked for when the time is up.
            // Without it the menu might not open until something else moved.
            ui.ctx().request_repaint_after(kPressAndHoldSeconds - (ui.ctx().time() - *hold.since));
        }
    } else {
        // Letting go or dragging starts the count afresh; short presses do not add up.
        hold.since.reset();
    }
    if (open) ImGui::OpenPopup(popup.c_str());
    if (begin_palette_popup(popup)) {
        Ui menu(ui.ctx());
        items(menu);
        ImGui::EndPopup();
    }
}

// Must run between the child's begin and end. It only ever shrinks: content as high as the child
// or higher leaves the size alone and scrolls. The floor of 1 keeps an empty area from collapsing
// to nothing.
void fit_scroll_child(float content_height) {
    ImGuiWindow* child = ImGui::GetCurrentWindow();
    const float h = std::max(1.0f, content_height);
    if (h >= child->Size.y) return;
    // The parent lays out the child at Size when it ends.
    child->Size.y = child->SizeFull.y = h;
}

// As high as its content, up to `max_height`. The height comes from the frame before: content
// growing from 120 to 300 is still shown at 120 for one frame. Shrinking takes effect at once,
// through `fit_scroll_child`.
ScrollAreaOutput scroll_area(Ui& ui, std::string_view id, float max_height, std::optional<float> set_offset,
                             const std::function<void(Ui&)>& add) {
    struct Memory {
        // Negative until the content has been measured once; until then the area begins at
        // `max_height`.
        float content_height = -1.0f;
    };
    const std::uint32_t tid = ui.id_of(fmt::format("##scroll-{}", id));
    Memory& mem = ui.ctx().data().get_or_insert_with<Memory>(make_id("scroll-area", id), [] { return Memory{}; });
    const float height = mem.content_height < 0.0f ? max_height : std::min(mem.content_height, max_height);
    // ImGui reads a size of 0 or less as relative to the room left in the parent, hence the floor
    // of 1 on both sides.
    ImGui::BeginChild(tid, {std::max(1.0f, ui.available_width()), std::max(1.0f, height)}, false,
                      ImGuiWindowFlags_NoBackground);
    ImGuiWindow* child = ImGui::GetCurrentWindow();
    // ImGui applies a set scroll position when the child next begins, so `out.offset` below still
    // reports this frame's.
    if (set_offset) ImGui::SetScrollY(std::max(0.0f, *set_offset));
    Ui body(ui.ctx());
    body.scope(add);
    ScrollAreaOutput out;
    // Scrolling moves both positions alike, so their difference is the full height of the content.
    out.content_height = child->DC.CursorMaxPos.y - child->DC.CursorStartPos.y;
    mem.content_height = out.content_height;
    fit_scroll_child(out.content_height);
    out.offset = ImGui::GetScrollY();
    // Taken after the fitting, so it has the final height, and before `EndChild`, while the child
    // is still current.
    out.visible = {{child->Pos.x, child->Pos.y}, {child->Pos.x + child->Size.x, child->Pos.y + child->Size.y}};
    // Owed whatever `BeginChild` returned, unlike `EndPopup`.
    ImGui::EndChild();
    ui.ctx().note_widget({std::string(id), WidgetRole::ScrollArea, out.visible, ui.is_enabled(), false, tid});
    return out;
}

// Edits a copy and writes it back within `lo` and `hi`; `lo` must not exceed `hi`, as `std::clamp`
// requires.
Response number_field(Ui& ui, std::string_view id, std::uint64_t& value, std::uint64_t lo, std::uint64_t hi) {
    const std::string toolkit_id = "##number-" + std::string(id);
    std::uint64_t v = value;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {12.0f, 10.0f});
    ImGui::SetNextItemWidth(std::min(ui.available_width(), 220.0f));
    ImGui::InputScalar(toolkit_id.c_str(), ImGuiDataType_U64, &v, nullptr, nullptr, "%llu");
    ImGui::PopStyleVar();
    // This runs at each call, so the limits hold while typing and not just on leaving the field:
    // with limits 1 and 100, 250 becomes 100. A `value` that arrives outside them is corrected too
    // and counts as changed.
    v = std::clamp(v, lo, hi);
    Response r;
    r.id = ImGui::GetItemID();
    r.rect = last_item_rect();
    r.enabled = ui.is_enabled();
    r.hovered = ImGui::IsItemHovered();
    r.has_focus = ImGui::IsItemActive();
    r.lost_focus = ImGui::IsItemDeactivated();
    // Has to be compared before `value` is overwritten.
    r.changed = v != value;
    value = v;
    ui.ctx().note_widget({std::string(id), WidgetRole::NumberInput, r.rect, r.enabled, false, r.id});
    return r;
}

// Returns true when the pointer moved `value` to another whole number. The whole row reacts: a
// press on the number at the right lies past the track and gives `hi`.
bool int_slider(Ui& ui, std::string_view label, int& value, int lo, int hi, std::string_view unit) {
    Painter p = ui.painter();
    Response r =
        ui.allocate_response({ui.available_width(), 30.0f}, Sense::click_and_drag(), label, WidgetRole::Slider);
    const Rect& row = r.rect;
    const float cy = row.center().y;
    // 120 at the right is kept for the number and its unit. In a row too narrow for that, the
    // width is held at 1 so that the division below stays valid.
    const float left = row.min.x + 10.0f, right = row.max.x - 120.0f;
    const float width = std::max(1.0f, right - left);
    bool changed = false;
    if ((r.pressed || r.clicked || r.dragged) && r.enabled) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        // ImGui reports a hugely negative position when there is no pointer; taken as real it
        // would set the slider to `lo`.
        if (m.x > -1e30f) {
            const float t = std::clamp((m.x - left) / width, 0.0f, 1.0f);
            // Rounds to the nearest step: from 0 to 10, a position of 0.34 gives 3.
            const int v = lo + int(std::lround(t * float(hi - lo)));
            if (v != value) {
                value = v;
                changed = true;
            }
        }
    }
    // Worked out after the input, so the knob follows in the same frame. An empty range puts it at
    // the left end, and a `value` outside the range is held to the track while the text still
    // shows the real number.
    const float t = hi > lo ? std::clamp(float(value - lo) / float(hi - lo), 0.0f, 1.0f) : 0.0f;
    const Rect track{{left, cy - 3.0f}, {right, cy + 3.0f}};
    p.rect_filled(track, CornerRadius::same(3), theme_track_off.pick());
    p.rect_filled(Rect{track.min, {left + width * t, track.max.y}}, CornerRadius::same(3), theme_accent.pick());
    p.circle({left + width * t, cy}, 9.0f, theme_focus.pick(), {});
    form_focus_outline(p, r);
    p.text({row.max.x - 8.0f, cy}, Align2::right_center(), fmt::format("{} {}", value, unit), FontId{15.0f},
           theme_accent.pick());
    return changed;
}

}  // namespace velqa::ui
