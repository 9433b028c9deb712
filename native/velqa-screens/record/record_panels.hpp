// The record screen's pieces beside the board: the record information form with its three
// action cards, the start-position dialog's body, the confirmation card, the panel headings,
// the move tree and record information panels, the narrow tab row, the set-up panel and the
// dialogs that end every frame. Each takes its rectangle from the caller (the record screen's
// layout), draws, and appends to the frame's action list; none changes the record.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/record/kifuui.hpp"
#include "velqa-ui/context.hpp"

namespace velqa::screens {

// The standard start compared byte for byte (61 bytes: board, one space, "w").
inline constexpr std::string_view kStandardStartFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
// "Dùng vị trí mặc định" for the standard start, else "Vị trí tùy chỉnh".
std::string_view start_card_subtitle(std::string_view start_fen);

// The result's short English name: "Red", "Black", "Draw", "Unknown".
std::string_view result_short_name(record::GameResult r);

// The comment line of the information panel: the external comment when present (even
// empty), else the personal one, else "Nút này chưa có chú thích."; none when the current
// node is not in the tree.
std::optional<std::string> panel_comment_text(const OpenRecord& open);

// Text wrapped at `width`, cut to `max_rows` rows (0: all) with a trailing "…".
ui::Galley wrapped_galley(const ui::Painter& painter, std::string_view text, ui::FontId font, float width,
                          std::size_t max_rows = 0);

// Record screen button variants: 1 plain, 2 emphasised, 3 destructive, 4 menu row.
inline constexpr std::uint8_t kVariantPlain = 1, kVariantEmphasised = 2, kVariantDestructive = 3, kVariantMenuRow = 4;
GlyphTone variant_tone(std::uint8_t variant);
// round_glyph_button in a record screen variant.
ui::Response record_button(ui::Ui& ui, const ui::ThemeTextures& textures, ui::Rect rect, std::string_view label,
                           std::uint8_t icon, std::uint8_t variant, bool enabled);

struct ConfirmButton {
    std::string label;
    std::uint8_t variant = kVariantPlain;
};
// min(W - 40, 560) by 230 + 6 n, centred on the screen.
ui::Rect confirm_card_rect(ui::Rect screen, std::size_t buttons);
// Button i of n: width (card width - 48 - 12 (n - 1)) / n, 48 high, 70 to 22 above the bottom.
ui::Rect confirm_button_rect(ui::Rect card, std::size_t buttons, std::size_t index);
// The chosen button this frame; Escape chooses the last one whatever was clicked.
std::optional<std::size_t> confirm_card(ui::Ui& ui, const ui::ThemeTextures& textures, std::string_view title,
                                        std::string_view message, std::span<const ConfirmButton> buttons);

// The card panel, the heading icon (an atlas cell given as texture coordinates) and the
// heading text of a side panel.
void panel_heading(ui::Ui& ui, const ui::ThemeTextures& textures, ui::Rect panel, std::string_view heading,
                   ui::Rect icon_uv);
inline constexpr ui::Rect kMoveTreeIconUv{{0.125f, 0.4f}, {0.25f, 0.6f}};
inline constexpr ui::Rect kRecordInfoIconUv{{0.25f, 0.0f}, {0.375f, 0.2f}};
inline constexpr ui::Rect kSetupIconUv{{0.625f, 0.6f}, {0.75f, 0.8f}};

// Edit-mode content of the information panel, drawn in the caller's (scrolling) region.
void record_info_form(ui::Ui& ui, KifuScreenState& state, const OpenRecord& open, std::vector<KifuAction>& actions);
// The body of "Vị trí đầu": the text is sent unchecked; `close` is set on apply or "Hủy".
void start_position_dialog_content(ui::Ui& ui, std::string_view title, bool wide, std::string& fen,
                                   std::vector<KifuAction>& actions, bool& close);

// The narrow layout's tab row in `rect`.
void record_tab_row(ui::Ui& ui, KifuScreenState& state, ui::Rect rect);
void move_tree_panel(ui::Ui& ui, KifuScreenState& state, ui::Rect panel, const OpenRecord& open, bool editing,
                     std::vector<KifuAction>& actions);
void record_info_panel(ui::Ui& ui, KifuScreenState& state, ui::Rect panel, const OpenRecord& open, bool editing,
                       std::vector<KifuAction>& actions);

// Where the placement rules stand: 190 above the panel's bottom unless messages push them lower.
float setup_rules_top(float y_after_messages, float panel_bottom);
// The set-up panel (state.setup must be present; nothing is drawn otherwise).
void setup_panel(ui::Ui& ui, KifuScreenState& state, ui::Rect panel, std::vector<KifuAction>& actions);

// The three confirmations, the record information dialog and the start-position dialog,
// each while its field says so, in that order.
void record_dialogs(ui::Ui& ui, KifuScreenState& state, std::vector<KifuAction>& actions);

}  // namespace velqa::screens
