// The small texts, rules and fields the narrow pieces share (private to library/).
#pragma once

#include "velqa-ui/context.hpp"
#include "velqa-ui/palette.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace velqa::render {

// ListScope kinds.
inline constexpr std::uint32_t kScopeSuspected = 2;
inline constexpr std::uint32_t kScopeTrash = 3;
inline constexpr std::uint32_t kScopeFolder = 4;

inline constexpr Color32 kLibraryMuted = opaque(154, 166, 158);  // #9AA69E
inline constexpr Color32 kLibraryGold = opaque(197, 165, 116);   // #C5A574
inline constexpr Color32 kLibraryWarning = opaque(230, 170, 90);

inline Response muted_label(Ui& ui, std::string_view text) { return ui.label(text, FontId{14.0f}, kLibraryMuted); }
inline Response small_label(Ui& ui, std::string_view text) {
    return ui.label(text, FontId{14.0f}, theme_text.pick());
}
// A one-point rule across the available width.
void library_separator(Ui& ui);
// A single-line field `width` wide with tight margins, listed under `hint`.
Response compact_text_field(Ui& ui, std::string& text, std::string_view hint, float width);

}  // namespace velqa::render
