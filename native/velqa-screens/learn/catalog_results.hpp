// The catalog page's results: the count with the list/grid switch, the cards in rows of one
// to three columns, 24 more at each "Xem thêm học liệu", the empty-results message, and the
// card of one entry, which asks for its cover while on screen and opens the entry's page.
// Only the shown cards are laid out. Main thread, inside a frame.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "velqa-screens/learn/catalog_state.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::screens {

// The page an entry's card opens: a record pack's or a course's (or video book's).
struct CatalogOpenItem {
    bool pack = false;
    std::string id;
    bool operator==(const CatalogOpenItem&) const = default;
};

// What the cards read and write of the learning home: its cover pictures by address, its
// default picture, the covers asked for this frame and the page to open.
struct CatalogCardHub {
    const std::map<std::string, ui::ThemeTexture>* cover_textures = nullptr;
    const ui::ThemeTexture* book_texture = nullptr;
    std::set<std::string>* requested_covers = nullptr;
    std::optional<CatalogOpenItem> open;
};

// "Kỳ phổ", "Sách video cờ" or "Khóa học video".
std::string_view catalog_card_kind_label(const app::CatalogListing& listing, const CatalogEntryRef& entry);
// "{} học liệu", or "{} sách video cờ" for video books.
std::string catalog_count_label(std::size_t count, CatalogKind kind);

void catalog_results(ui::Ui& ui, CatalogBrowseState& state, const std::vector<CatalogEntryRef>& results,
                     const app::CatalogListing& listing, CatalogCardHub& hub, CatalogKind kind, bool narrow);
void catalog_results_header(ui::Ui& ui, CatalogBrowseState& state, std::size_t count, CatalogKind kind);
void catalog_card(ui::Ui& ui, const CatalogEntryRef& entry, const app::CatalogListing& listing, CatalogCardHub& hub);

}  // namespace velqa::screens
