// The catalog browse page of the learning home: record packs, courses and video books by
// kind, searched by text without marks or case, narrowed by facets in a sidebar (wide) or a
// sheet (narrow), sorted, shown 24 at a time. Each kind keeps its own search, choice, sort,
// view and count. The page reads the listing and writes only the learning home's state: the
// kind, the per-kind records, the covers asked for and the page to open.
#pragma once
#include "velqa-screens/learn/catalog_results.hpp"
#include "velqa-screens/learn/catalog_state.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::screens {

inline constexpr std::string_view kCatalogEmptyText = "Chưa có học liệu được phát hành.";

// What the page reads and writes of the learning home.
struct CatalogPageHub {
    CatalogBrowseStates* states = nullptr;
    CatalogKind* kind = nullptr;
    const ui::ThemeTexture* hero_texture = nullptr;
    const ui::ThemeTexture* icons = nullptr;  // the 8 x 5 icon atlas of the kind tabs
    CatalogCardHub cards;
};

// "Học cờ theo từng bước" for courses, else "Học qua những ván cờ hay".
std::string_view catalog_banner_title(CatalogKind kind);
std::string_view catalog_banner_paragraph(CatalogKind kind);

// One frame of the page in the space the caller gives; `narrow` is the learning home's
// narrow-layout flag.
void catalog_browse_page(ui::Ui& ui, CatalogPageHub& hub, const app::CatalogListing& listing, bool narrow);

// A kind tab `width` wide and 44 high at the cursor; true when clicked.
bool catalog_kind_tab(ui::Ui& ui, const ui::ThemeTexture* icons, CatalogKind kind, bool selected, float width,
                      bool narrow);

}  // namespace velqa::screens
