// The bottom navigation of the library shelf and the opening trainer. In liquid-light it is
// the floating dock (navigation_dock.hpp); in jade-dark a carved strip with five tabs, the
// active one lit by a gold glow. Returns the index of the destination clicked this frame.
#pragma once
#include <array>
#include <optional>
#include <string_view>

#include "velqa-ui/context.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::ui {

struct FooterTextures {
    ThemeTextures theme;
    ThemeTexture frame;        // "footer-frame", 853 x 165
    ThemeTexture icons;        // "footer-icons": the icon sheet mask
    ThemeTexture icons_solid;  // "footer-icons-solid": filled silhouettes
    std::uint64_t context_serial = 0;
    std::weak_ptr<const int> context_alive;

    FooterTextures() = default;
    FooterTextures(const FooterTextures&) = default;
    FooterTextures& operator=(const FooterTextures&) = default;
    FooterTextures(FooterTextures&&) = default;
    FooterTextures& operator=(FooterTextures&&) = default;
    ~FooterTextures();  // safe after the context is gone
};

struct FooterDestination {
    std::string_view key;
    std::string_view caption;  // jade-dark tab caption (empty: dock only)
    int icon_cell;             // icon sheet cell of the jade-dark tab, -1: dock only
};
// Index order is what footer_bar returns: home, library, opening, learn, settings, editor.
extern const std::array<FooterDestination, 6> FOOTER_DESTINATIONS;

std::optional<int> footer_index_of(std::string_view key);
// Only a 7-byte key can light a jade-dark tab.
bool footer_tab_active(std::string_view tab_key, std::optional<std::string_view> active_key);
// The UV rectangle of an icon sheet cell (8 columns by 5 rows).
Rect icon_cell_uv(int cell);

std::optional<int> footer_bar(Ui& ui, FooterTextures& textures, Rect area, std::optional<std::string_view> active_key);

// Per 128 x 128 cell of the mask: alpha >= 25 marked, dilated by 2 inside the cell, flood
// filled from the unmarked border; what the flood never reached becomes opaque white.
ImageRgba solid_icon_sheet(const ImageRgba& mask);

}  // namespace velqa::ui
