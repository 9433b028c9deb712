// The appearance picker: two grids of picture cards, "Bàn cờ" and "Quân cờ", one card per
// board or piece style. It only reports choices (SetBoardStyle / SetPieceStyle with the new
// index); the shell applies them and hands the current indexes back every frame, so the
// picker keeps no selection of its own. The style tables here are the one list of names the
// shell's notices use too.
//
// Thumbnails are WebP images built into the program, decoded and uploaded the first time a
// card is drawn and kept in the caller's ThumbnailCache; an image that does not decode leaves
// its slot empty and is tried again on a later frame. Main thread only.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "velqa-screens/common/actions.hpp"
#include "velqa-ui/colour.hpp"
#include "velqa-ui/textures.hpp"

namespace velqa::ui {
class Ui;
struct Rect;
}  // namespace velqa::ui

namespace velqa::screens {

struct StyleEntry {
    std::string_view name;  // shown on the card and in the shell's notice
    std::string_view key;   // in the thumbnail's texture and file name
};

inline constexpr std::array<StyleEntry, 7> kBoardStyles{{
    {"Cổ điển", "classic"},
    {"Đá sáng", "light"},
    {"Đá tối", "dark"},
    {"Gỗ chạm", "wood"},
    {"Gỗ mật ong", "cream"},
    {"Đá rêu phong", "moss"},
    {"Hoàng gia · Tử đàn", "imperial"},
}};
inline constexpr std::array<StyleEntry, 8> kPieceStyles{{
    {"Cổ điển", "classic"},
    {"Ngọc sáng", "ivory"},
    {"Ngọc son", "jade"},
    {"Gỗ hoa văn", "wood"},
    {"Kem ngà", "cream"},
    {"Hoàng dương · thi đấu", "boxwood"},
    {"Đá rêu phong", "moss"},
    {"Hoàng gia · Bạch ngọc", "imperial"},
}};

enum class PickerKind : std::uint8_t { Board = 0, Pieces = 1 };
std::string_view picker_kind_text(PickerKind kind);  // "Board", "Pieces"
std::span<const StyleEntry> picker_styles(PickerKind kind);

struct PickerColours {
    ui::Color32 card_fill, card_fill_selected, card_outline, accent, label;
};
// The colours the home screen's Appearance page passes, for the active theme.
PickerColours appearance_page_colours();

struct ThumbnailCache {
    std::vector<ui::TextureHandle> board, pieces;  // an empty handle: not decoded yet
};

// The built-in WebP bytes of a style's thumbnail ("appearance-board-classic.webp"...); empty
// when not built in. Tests replace the source.
using ThumbnailSource = std::function<std::span<const std::uint8_t>(PickerKind, std::size_t index)>;
std::span<const std::uint8_t> builtin_thumbnail(PickerKind kind, std::size_t index);
ThumbnailSource set_thumbnail_source(ThumbnailSource source);  // empty: the built-in images

// Layout arithmetic (points).
std::size_t picker_columns(float width);  // 6 above 1500, 5 above 1100, 4 above 800, else 3
struct GridCell {
    float width = 0, thumb_height = 0, height = 0;
};
GridCell grid_cell(float width, std::size_t columns);
// The cards per row of a grid of `count` styles.
std::vector<std::size_t> grid_rows(std::size_t count, std::size_t columns);
// The label's font size: 12.5 down by 0.5 while wider than max_width and above 9.
float fitted_label_size(const std::function<float(float size)>& width_at, float max_width);

// One grid; true when a card other than the selected one was clicked (`selected` then holds it).
bool style_grid(ui::Ui& ui, PickerKind kind, std::size_t& selected, std::size_t columns, ThumbnailCache& cache,
                const PickerColours& colours);

// Both grids in a vertical scroll area clipped to `rect`; appends at most one action per grid.
void appearance_picker(ui::Ui& ui, ui::Rect rect, std::size_t board_style, std::size_t piece_style,
                       ThumbnailCache& cache, const PickerColours& colours, std::vector<UiAction>& actions);

}  // namespace velqa::screens
