/*
 * Draws two grids of clickable style cards inside a scrolling child window and turns a click into
 * an action. The window's width sets the column count, the count sets the card size, and
 * style_grid then walks the style table row by row, allocating, hit-testing and painting each
 * card. Card pictures go from encoded bytes through a decoder to a texture in the caller's cache,
 * so later frames reuse them. A style's position in its table ties everything together: it is the
 * selected index, the cache slot, the thumbnail index and the number sent in the action.
 */
#include "velqa-screens/settings/appearance_picker.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "velqa-image/image_codecs.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using image::decode_image;
using image::ImageCodec;
using image::to_rgba8;
using ui::Align2;
using ui::Context;
using ui::CornerRadius;
using ui::FontId;
using ui::gamma_multiply;
using ui::ImageRgba;
using ui::is_liquid_light;
using ui::opaque;
using ui::Painter;
using ui::palette_accent_veil;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::Stroke;
using ui::TextureHandle;
using ui::TextureId;
using ui::TextWrap;
using ui::Ui;
using ui::WidgetRole;

namespace {

// Used both as the ImGui horizontal item spacing and in grid_cell's arithmetic; the two must agree
// or a row of cards would not fit its width.
constexpr float kGap = 8.0f;

// The source lives in a function-local static, created on first use. It is returned by reference
// so that set_thumbnail_source can replace it in place.
ThumbnailSource& installed_source() {
    static ThumbnailSource source;
    return source;
}

// An empty std::function tests false, which is how "no source installed" falls through to the
// built-in images.
std::span<const std::uint8_t> thumbnail_bytes(PickerKind kind, std::size_t index) {
    if (const ThumbnailSource& s = installed_source()) return s(kind, index);
    return builtin_thumbnail(kind, index);
}

// A fresh cache has no slots, so the first call makes one empty handle per style: 7 for boards, 8
// for pieces. A size mismatch replaces the whole vector and drops the textures it held.
std::vector<TextureHandle>& slots_of(ThumbnailCache& cache, PickerKind kind) {
    std::vector<TextureHandle>& slots = kind == PickerKind::Board ? cache.board : cache.pieces;
    const std::size_t n = picker_styles(kind).size();
    if (slots.size() != n) slots = std::vector<TextureHandle>(n);
    return slots;
}

// Decodes and uploads a thumbnail once; an image that does not decode leaves the slot empty.
TextureId thumbnail_texture(Context& ctx, PickerKind kind, std::size_t index, TextureHandle& slot) {
    // A filled slot is returned before the source is asked, so the decoding cost is paid once per
    // successful image.
    if (slot) return slot.id();
    const auto bytes = thumbnail_bytes(kind, index);
    // Zero means "no texture" to style_grid, which then draws the card without a picture.
    if (bytes.empty()) return 0;
    auto decoded = image::decode_image(image::ImageCodec::Webp, bytes);
    if (!decoded) return 0;
    auto rgba = image::to_rgba8(*decoded);
    if (!rgba) return 0;
    ImageRgba image{rgba->width, rgba->height, std::move(rgba->pixels)};
    // The name joins the kind and the style's key, for example "appearance-Board-classic" for
    // board 0. The index is not checked here, so it must lie inside the style table.
    slot = ctx.load_texture(fmt::format("appearance-{}-{}", picker_kind_text(kind), picker_styles(kind)[index].key),
                            std::move(image));
    return slot.id();
}

void heading(Ui& ui, std::string_view text) {
    ui.label(text, FontId{18.0f}, is_liquid_light() ? opaque(35, 115, 91) : opaque(219, 192, 124));
}

}  // namespace

// The text also serves as the id scope of a grid and as part of the texture names, so changing it
// changes both. Both results are literals, so the view stays valid.
std::string_view picker_kind_text(PickerKind kind) { return kind == PickerKind::Board ? "Board" : "Pieces"; }

// The spans refer to constant tables that live as long as the program. Reordering a table changes
// what a reported index means and must be matched in the built-in thumbnail lookup.
std::span<const StyleEntry> picker_styles(PickerKind kind) {
    if (kind == PickerKind::Board) return kBoardStyles;
    return kPieceStyles;
}

PickerColours appearance_page_colours() {
    const bool light = is_liquid_light();
    // The values fill PickerColours in declaration order: card fill, selected fill, outline,
    // accent, label. All five share one type, so reordering the fields would swap colours without
    // a compile error.
    return {light ? opaque(244, 248, 245) : opaque(19, 37, 31), light ? opaque(215, 235, 226) : opaque(42, 74, 60),
            palette_accent_veil(), light ? opaque(29, 106, 84) : opaque(240, 217, 156),
            light ? opaque(24, 61, 52) : opaque(239, 230, 207)};
}

// Returns the previous source so that a caller can put it back afterwards. Slots already filled in
// a ThumbnailCache keep their old pictures, because the source is asked only for empty ones.
ThumbnailSource set_thumbnail_source(ThumbnailSource source) {
    return std::exchange(installed_source(), std::move(source));
}

// Tested from the widest limit down, with strict comparisons: a width of exactly 1100 gives 4
// columns, not 5.
std::size_t picker_columns(float w) {
    if (w > 1500.0f) return 6;
    if (w > 1100.0f) return 5;
    if (w > 800.0f) return 4;
    return 3;
}

GridCell grid_cell(float w, std::size_t columns) {
    // Counting at least one column avoids a division by zero.
    const float n = float(std::max<std::size_t>(columns, 1));
    GridCell c;
    // Rounding down keeps the row within w. For w = 902 and 4 columns, (902 - 24) / 4 = 219.5
    // becomes 219, and four cards with three gaps take 900.
    c.width = std::floor((w - (n - 1.0f) * kGap) / n);
    c.thumb_height = (c.width - 8.0f) * 2.0f / 3.0f;
    // The 30 points are 4 above the thumbnail and 26 below it for the label. A 219 wide card has a
    // thumbnail about 140.7 high and is about 170.7 high itself.
    c.height = c.thumb_height + 30.0f;
    return c;
}

std::vector<std::size_t> grid_rows(std::size_t count, std::size_t columns) {
    std::vector<std::size_t> rows;
    // Without this return each step would subtract zero and the loop below would never end.
    if (columns == 0) return rows;
    // Full rows come first and the remainder last: 7 styles in 3 columns give 3, 3, 1.
    for (std::size_t left = count; left > 0; left -= std::min(left, columns)) rows.push_back(std::min(left, columns));
    return rows;
}

float fitted_label_size(const std::function<float(float)>& width_at, float max_width) {
    // Steps of 0.5 are exact in binary floating point, so the loop can land on exactly 9. With
    // width_at(s) = 10 * s and a limit of 110 it stops at 11.
    float size = 12.5f;
    while (size > 9.0f && width_at(size) > max_width) size -= 0.5f;
    // At 9 the text may still be wider than max_width; the size is returned without measuring it.
    return size;
}

// Handles input and painting in one pass over the cards. The index i is declared outside the row
// loop and runs on across rows, so it always addresses the style table, not a column.
bool style_grid(Ui& ui, PickerKind kind, std::size_t& selected, std::size_t columns, ThumbnailCache& cache,
                const PickerColours& colours) {
    const auto styles = picker_styles(kind);
    std::vector<TextureHandle>& slots = slots_of(cache, kind);
    const GridCell cell = grid_cell(ui.available_width(), columns);
    bool changed = false;
    std::size_t i = 0;
    // Both tables contain names such as "Cổ điển", so each grid gets its own id scope.
    ui.with_id(picker_kind_text(kind), [&](Ui& grid) {
        for (const std::size_t in_row : grid_rows(styles.size(), columns)) {
            grid.horizontal([&](Ui& row) {
                for (std::size_t k = 0; k < in_row; ++k, ++i) {
                    const std::string_view name = styles[i].name;
                    Response r = row.allocate_response({cell.width, cell.height}, Sense::clicks(), name,
                                                       WidgetRole::Selectable, i == selected);
                    // Clicking the card that is already selected reports nothing, so no needless
                    // action is sent.
                    if (r.clicked && i != selected) {
                        selected = i;
                        changed = true;
                    }
                    // Read after the click is handled, so a newly chosen card is painted as
                    // selected in this same frame.
                    const bool is_selected = i == selected;
                    Painter p = row.painter();
                    const Rect rect = r.rect;
                    p.rect_filled(rect, CornerRadius::same(10),
                                  is_selected ? colours.card_fill_selected : colours.card_fill);
                    const Rect thumb = Rect::from_min_size({rect.min.x + 4.0f, rect.min.y + 4.0f},
                                                           {cell.width - 8.0f, cell.thumb_height});
                    if (const TextureId tex = thumbnail_texture(row.ctx(), kind, i, slots[i]))
                        p.image(tex, thumb, Rect{{0, 0}, {1, 1}}, opaque(255, 255, 255));
                    // Selection wins over hover: a selected card keeps its 2 point accent outline
                    // under the pointer.
                    const Stroke outline = is_selected ? Stroke{2.0f, colours.accent}
                                           : r.hovered ? Stroke{1.0f, gamma_multiply(colours.accent, 0.7f)}
                                                       : Stroke{1.0f, colours.card_outline};
                    p.rect_stroke(rect, CornerRadius::same(10), outline);
                    // Measured on a single unwrapped line. The limit leaves 5 points free on each
                    // side of the card.
                    const float size = fitted_label_size(
                        [&](float s) {
                            return p.layout(name, FontId{s}, std::numeric_limits<float>::infinity(), TextWrap::None)
                                .size.x;
                        },
                        cell.width - 10.0f);
                    // Centred in the 26 point strip between the thumbnail and the card's bottom
                    // edge.
                    p.text({rect.center().x, (thumb.max.y + rect.max.y) / 2.0f}, Align2::center_center(), name,
                           FontId{size}, is_selected ? colours.accent : colours.label);
                }
            });
            // Vertical item spacing is zero inside the picker, so this is the whole gap between
            // rows. It also follows the last row.
            grid.add_space(kGap);
        }
    });
    return changed;
}

void appearance_picker(Ui& ui, Rect rect, std::size_t board_style, std::size_t piece_style, ThumbnailCache& cache,
                       const PickerColours& colours, std::vector<UiAction>& actions) {
    // The child window is placed by moving ImGui's cursor; the old position is restored at the end
    // so the caller's layout carries on from where it was.
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({rect.min.x, rect.min.y});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {kGap, 0.0f});
    // ImGui reads a zero or negative child size as relative to the space left, so each side is
    // held to at least 1 point.
    ImGui::BeginChild(ui.id_of("appearance-picker"), {std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)},
                      false, ImGuiWindowFlags_NoBackground);
    Ui inner(ui.ctx());
    // Measured after the child window has begun, and one count serves both grids.
    const std::size_t columns = picker_columns(inner.available_width());
    heading(inner, "Bàn cờ");
    inner.add_space(6.0f);
    std::size_t board = board_style;
    if (style_grid(inner, PickerKind::Board, board, columns, cache, colours))
        actions.push_back(UiAction::index(UiKind::SetBoardStyle, std::uint32_t(board)));
    inner.add_space(8.0f);
    heading(inner, "Quân cờ");
    inner.add_space(6.0f);
    std::size_t pieces = piece_style;
    if (style_grid(inner, PickerKind::Pieces, pieces, columns, cache, colours))
        actions.push_back(UiAction::index(UiKind::SetPieceStyle, std::uint32_t(pieces)));
    inner.add_space(8.0f);
    // ImGui requires EndChild after every BeginChild, whatever BeginChild returned; the style
    // pushed before it is popped after it.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::SetCursorScreenPos(saved);
}

}  // namespace velqa::screens
