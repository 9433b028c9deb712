// Themes and palette. `UiTheme` is one byte per thread (only the interface thread
// paints): nonzero, written as 1, is liquid-light; 0 is jade-dark. Every token reads it
// at the moment it is called, so a theme switch needs no invalidation. Tokens never
// allocate: each is two table lookups and a byte test.
#pragma once
#include <cstdint>

#include "velqa-ui/colour.hpp"
#include "velqa-ui/style.hpp"

namespace velqa::ui {

enum class ThemeKind : std::uint8_t { JadeDark = 0, LiquidLight = 1 };

// The raw byte; set_ui_theme stores 1 for any nonzero value.
std::uint8_t ui_theme();
void set_ui_theme(std::uint8_t value);
inline void set_ui_theme(ThemeKind k) { set_ui_theme(std::uint8_t(k)); }
inline bool is_liquid_light() { return ui_theme() != 0; }

Color32 palette_ink();
Color32 palette_ink_medium();
Color32 palette_ink_strong();
Color32 palette_accent_veil();
Color32 palette_accent_veil_soft();
Color32 palette_deep_accent();

// Fixed opaque pairs; a widget takes the value of the active theme at its point of use.
struct ThemePair {
    Color32 light;
    Color32 dark;
    Color32 pick() const { return is_liquid_light() ? light : dark; }
};

inline constexpr ThemePair theme_text{opaque(24, 61, 52), opaque(239, 230, 207)};
inline constexpr ThemePair theme_text_muted{opaque(70, 98, 90), opaque(180, 171, 144)};
inline constexpr ThemePair theme_accent{opaque(35, 115, 91), opaque(219, 192, 124)};
inline constexpr ThemePair theme_on_accent{opaque(255, 255, 255), opaque(29, 34, 20)};
inline constexpr ThemePair theme_gold{opaque(198, 168, 106), opaque(168, 140, 82)};
inline constexpr ThemePair theme_focus{opaque(29, 106, 84), opaque(240, 217, 156)};
inline constexpr ThemePair theme_track_off{opaque(212, 220, 215), opaque(35, 48, 42)};
inline constexpr ThemePair theme_dialog_text{opaque(24, 61, 52), opaque(242, 234, 214)};

// The frame of the learning screens' cards.
FrameStyle palette_card_fill();

}  // namespace velqa::ui
