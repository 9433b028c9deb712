// Form controls of the screens' panels and dialogs: masked field, check box, round options,
// drop-down, menus with submenus, context menu, scroll area, number field and slider. Each
// draws in the active theme, reports what the user did this frame and notes itself in the
// frame's labelled-widget list under its role, so tests can find and press it by label.
// Main thread, inside a frame.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velqa-ui/context.hpp"

namespace velqa::ui {

// A single-line field whose characters are shown as dots. `id` keeps its toolkit identity
// apart from its hint; the widget is listed under the hint (or the id when the hint is
// empty). `lost_focus` is set in the frame in which editing ended.
Response masked_field(Ui& ui, std::string& text, std::string_view hint, std::string_view id);

// A square box and its text; a click flips `value`. True when clicked.
bool check_box(Ui& ui, bool& value, std::string_view text);
// A round option: a ring, a dot when selected, the text beside it. True when clicked.
bool radio_option(Ui& ui, bool selected, std::string_view text);
// A row of round options bound to `chosen` (an index into `labels`); `changed` is set when a
// click moved the choice.
Response radio_row(Ui& ui, std::span<const std::string_view> labels, std::size_t& chosen);

// A button showing the chosen label; a click opens the list of choices under it. Listed as
// a ComboBox under `id`, its open list's entries as menu items. True when the choice changed.
bool drop_down(Ui& ui, std::string_view id, std::span<const std::string_view> labels, std::size_t& chosen);

// A button that opens a menu under it; `items` draws the entries with menu_item and submenu.
void menu_button(Ui& ui, std::string_view label, const std::function<void(Ui&)>& items);
// An entry of an open menu; a click closes the whole menu. True when clicked. A `marked`
// entry shows a tick and is listed as selected.
bool menu_item(Ui& ui, std::string_view label, bool enabled = true, bool marked = false);
// Closes every open menu: for an entry that is not a menu item.
void close_menus(Ui& ui);
// A drop-down whose face shows `face`, `width` wide, and whose open list `items` draws with
// menu_item. Listed as a ComboBox under `id`.
void drop_down_menu(Ui& ui, std::string_view id, std::string_view face, float width,
                    const std::function<void(Ui&)>& items);
// A small text beside the pointer while it rests on `target`.
void hover_text(Ui& ui, const Response& target, std::string_view text);

// Items left to right that go on to a new line when the next one does not fit in what is
// left of the line. Each item says its width before it is drawn.
class WrapLine {
public:
    explicit WrapLine(Ui& ui);
    // Width left on the current line (the whole width before the first item).
    float left() const;
    void item(float width, const std::function<void(Ui&)>& draw);

private:
    Ui* ui_;
    float start_x_, right_x_;
    float last_right_ = 0.0f;
    bool first_ = true;
};
void wrap_line(Ui& ui, const std::function<void(WrapLine&)>& add);
// An entry that opens a further menu beside it while the pointer rests on it (or pressed).
void submenu(Ui& ui, std::string_view label, const std::function<void(Ui&)>& items);
// A menu for `target`: opened by a secondary click on it, or by holding the primary button
// on it for half a second without moving. `id` names the menu.
void context_menu(Ui& ui, const Response& target, std::string_view id, const std::function<void(Ui&)>& items);
inline constexpr double kPressAndHoldSeconds = 0.5;

// A vertical scroll area as tall as its content up to `max_height`. `set_offset` scrolls it
// there in this frame. Listed as a ScrollArea under `id`.
struct ScrollAreaOutput {
    float offset = 0.0f;          // after this frame's scrolling
    float content_height = 0.0f;  // of what `add` drew
    Rect visible;                 // the area's rectangle on the screen
};
ScrollAreaOutput scroll_area(Ui& ui, std::string_view id, float max_height, std::optional<float> set_offset,
                             const std::function<void(Ui&)>& add);
// Inside a scroll area's child window, before it ends: a child opened taller than what it
// drew (its first frame, or content that shrank) takes the content's height in this very
// frame, so what follows it does not sit a frame lower than where it stays.
void fit_scroll_child(float content_height);

// A whole-number field clamped to lo..hi; `changed` is set when the value changed.
Response number_field(Ui& ui, std::string_view id, std::uint64_t& value, std::uint64_t lo, std::uint64_t hi);

// An integer slider over the available width: a track, a knob and "{value} {unit}" at the
// right. A click or drag sets the value under the pointer. True when the value changed.
bool int_slider(Ui& ui, std::string_view label, int& value, int lo, int hi, std::string_view unit);

}  // namespace velqa::ui
