// The list pieces the shelf screens share: a shelf section's header, the row of one
// collection and its subtitle, the row of one lesson or game, and the continue-reading card
// of a collection being read. They draw every frame and change only ShelfState: a click
// opens a collection (shelf_open_collection) or sets `dialog` to the collection's Actions.
// A key that does not parse makes its clicks do nothing. The rectangles of each piece come
// from pure layout functions. Main thread, inside a frame.
#pragma once

#include "velqa-app/library/shelf.hpp"
#include "velqa-screens/shelf/shelf_state.hpp"
#include "velqa-screens/shelf/shelf_widgets.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velqa::screens {

inline constexpr float kShelfHeaderHeight = 52.0f;
inline constexpr float kShelfSetRowHeight = 72.0f;
inline constexpr float kShelfEntryRowHeight = 64.0f;
inline constexpr float kContinueCardHeight = 98.0f;

// A header row (52 high, `width` wide from `left`): icon, title and an optional link at the
// right. True when the link was clicked; always false without one.
bool shelf_section_header(ui::Ui& ui, ShelfIcon icon, std::string_view title, std::optional<std::string_view> link,
                          float left, float width);
struct ShelfHeaderLayout {
    ui::Vec2 icon_centre;
    ui::Rect title;
    ui::Rect link_hit;
    ui::Rect link_text;
    ui::Vec2 chevron_centre;
};
ShelfHeaderLayout shelf_header_layout(ui::Rect row);

// "{count} {unit}", the detail when not empty, "{n} chương" when there are chapters,
// joined by "  ·  ".
std::string shelf_set_subtitle(const app::ShelfItem& item);
// The row's second line: the subtitle, or while a search is typed "{subtitle} · trong {the
// nearest parent, or "Thư viện"}".
std::string shelf_set_row_subtitle(const ShelfState& state, const app::ShelfItem& item);
struct ShelfSetRowLayout {
    ui::Rect thumbnail;
    ui::Rect title;
    ui::Rect subtitle;
    ui::Vec2 badge_icon;
    ui::Rect badge_text;
    ui::Rect actions;
};
ShelfSetRowLayout shelf_set_row_layout(ui::Rect row);
// One collection in a 72-high rectangle: a click opens it at its reading position, the
// "Thao tác tập {}" button opens its actions.
void shelf_set_row(ShelfState& state, ui::Ui& ui, const ShelfLibrary& lib, ui::Rect rect, const app::ShelfItem& item);

struct ShelfEntryRowLayout {
    ui::Vec2 icon_centre;
    ui::Rect title;
    ui::Rect caption;
};
ShelfEntryRowLayout shelf_entry_row_layout(ui::Rect row);
// One lesson or game in a 64-high rectangle: a click opens its collection at the entry.
void shelf_entry_row(ShelfState& state, ui::Ui& ui, const ShelfLibrary& lib, ui::Rect rect, const ShelfEntryRef& entry);

// The card's reading progress: fraction (index + 1) / total (0 when total is 0) and its text,
// "{}%" up to 99 entries, else "{index + 1}/{total}".
struct ReadingProgress {
    float fraction = 0.0f;
    std::string text;
};
ReadingProgress reading_progress(std::uint64_t index, std::uint64_t total);
// The chapter line from the entry's card: "Chương {n}  •  " when it has a chapter, then its
// caption with the first " · " turned into ": ".
std::string continue_chapter_line(std::optional<std::uint64_t> chapter, std::string_view caption);
struct ContinueCardLayout {
    ui::Rect thumbnail;
    ui::Rect title;
    ui::Rect chapter;
    ui::Rect track;
    ui::Rect progress_text;
    ui::Rect button;
};
ContinueCardLayout continue_card_layout(ui::Rect card);
// The card of a collection being read (98 high): cover, title, chapter line, progress and
// "Tiếp tục  ›", which opens the collection at its reading position. The card itself is
// not clickable.
void continue_reading_card(ShelfState& state, ui::Ui& ui, const ShelfLibrary& lib, ui::Rect rect,
                           const app::ShelfItem& item, const app::ReadPos& pos);

// The cover texture of a `cover` value (0, 1 green, 2 red, 3 and above blue); none while
// the shelf textures are not loaded.
ui::TextureId shelf_cover_texture(const ShelfState& state, std::uint8_t cover);

}  // namespace velqa::screens
