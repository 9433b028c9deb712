// The small texts, rules and fields the narrow pieces share (private to library/).
#pragma once

#include "velqa-ui/context.hpp"
#include "velqa-ui/palette.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace velqa::screens {

// ListScope kinds.
inline constexpr std::uint32_t kScopeSuspected = 2;
inline constexpr std::uint32_t kScopeTrash = 3;
inline constexpr std::uint32_t kScopeFolder = 4;

inline constexpr ui::Color32 kLibraryMuted = ui::opaque(154, 166, 158);  // #9AA69E
inline constexpr ui::Color32 kLibraryGold = ui::opaque(197, 165, 116);   // #C5A574
inline constexpr ui::Color32 kLibraryWarning = ui::opaque(230, 170, 90);

inline ui::Response muted_label(ui::Ui& ui, std::string_view text) {
    return ui.label(text, ui::FontId{14.0f}, kLibraryMuted);
}
inline ui::Response small_label(ui::Ui& ui, std::string_view text) {
    return ui.label(text, ui::FontId{14.0f}, ui::theme_text.pick());
}
// A one-point rule across the available width.
void library_separator(ui::Ui& ui);
// A single-line field `width` wide with tight margins, listed under `hint`.
ui::Response compact_text_field(ui::Ui& ui, std::string& text, std::string_view hint, float width);

}  // namespace velqa::screens
