// Widgets and painters the home, play and record screens share: the rounded command button
// in five tones, a modal card with its scrim and a confirmation on it, the breadcrumb, the
// bottom toast, the page backdrop, icon and art painters, shadowed text, the dialog body
// with its heading, the text shortener of list rows and the themed text fields. Each is a
// plain function called once per frame; none keeps state between frames beyond the
// toolkit's per-widget memory. Rectangles are absolute: these widgets place themselves
// where they are told and do not move the caller's layout.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-screens/home/home.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::ui {
class FontAtlas;
}

namespace velqa::screens {

// 0 primary, 1 secondary, 2 highlighted (gold), 3 danger, 4 quiet.
using GlyphTone = std::uint8_t;
inline constexpr std::uint8_t kNoIcon = 255;

// The look of round_glyph_button, as plain values (tested without a toolkit).
float glyph_button_radius(GlyphTone tone, float height, bool liquid_light);
float glyph_button_font_size(float height);
float glyph_button_icon_size(float height);
// The atlas cell's texture coordinates in the 8 x 5 icon sheet.
ui::Rect icon_cell_uv(std::uint8_t cell);

// `name` gives the button its id and accessible label when `label` is empty.
ui::Response round_glyph_button(ui::Ui& ui, const ui::ThemeTextures& textures, ui::Rect rect, std::string_view label,
                                std::uint8_t icon_cell, GlyphTone tone, bool enabled, std::string_view name = {});

// A borderless window over `rect`, in front of everything drawn so far, so that its
// widgets take the pointer before the page's. `name` keeps its toolkit state apart.
void overlay_window(ui::Ui& ui, std::string_view name, ui::Rect rect, const std::function<void(ui::Ui&)>& content);
// overlay_window for a text field's popup: appearing, it leaves the keyboard with the field.
void field_popup_window(ui::Ui& ui, std::string_view name, ui::Rect rect, const std::function<void(ui::Ui&)>& content);

// The card's rectangle for an area: min(wanted, area - 32) per axis, centred.
ui::Rect modal_card_rect(ui::Rect area, ui::Vec2 wanted);
// Dims the area, paints the card and its title; returns the content rectangle. Called
// inside overlay_window over the same area, which keeps the pointer from what is behind.
ui::Rect modal_card(ui::Ui& ui, ui::Rect area, ui::Vec2 wanted, std::string_view title);
void title_ornament(ui::Painter& painter, float cx, float y, float half_width);
// 0 cancel, 1 confirm, 2 no answer yet. Drawn in its own window in front of the page.
std::uint8_t confirm_dialog(HomeState& state, ui::Ui& ui, ui::Rect area, std::string_view title, std::string_view text,
                            std::string_view confirm_label);
// True when an earlier crumb (not the last, current one) was clicked. `on_dark_veil`: the
// trail lies on paint_left_veil's dark gradient, also in the light theme.
bool chevron_link_button(ui::Ui& ui, const ui::ThemeTextures& textures, ui::Vec2 start,
                         const std::vector<std::string_view>& crumbs, bool on_dark_veil = false);
// The same trail; which crumb was clicked (none, or an index before the last).
std::optional<std::size_t> chevron_link_choice(ui::Ui& ui, const ui::ThemeTextures& textures, ui::Vec2 start,
                                               const std::vector<std::string_view>& crumbs, bool on_dark_veil = false);
void bottom_toast(ui::Ui& ui, ui::Rect rect, const HomeView& view);
void page_backdrop(const HomeState& state, ui::Ui& ui, ui::Rect rect);
void paint_named_icon(std::span<const ui::NavIcon> icons, ui::Painter& painter, std::string_view name, ui::Rect rect);
// which: 0 library, 1 record editor.
void paint_home_card_art(const HomeState& state, ui::Painter& painter, int which, ui::Rect rect);
// Anchored at its left end, vertically centred on `pos`; jade-dark adds a shadow 2 lower.
void paint_shadowed_text(ui::Painter& painter, ui::Vec2 pos, std::string_view text, ui::FontId font,
                         ui::Color32 colour);
// A child region over `rect`, items centred and as wide as the region.
void centered_column(ui::Ui& ui, ui::Rect rect, const std::function<void(ui::Ui&)>& content);

// The listing has something to show: free videos, something of the account's own, or (while
// the store page is offered) a complete course, video book or record pack.
bool has_available_courses(const app::CatalogListing& listing);
// Advances `it` to the first key found neither in the cover store nor among the loaded
// textures and returns it (the iterator then stands after it); none when the keys run out.
std::optional<std::string> next_missing_cover(std::vector<std::string>::const_iterator& it,
                                              std::vector<std::string>::const_iterator end,
                                              const std::set<std::string, std::less<>>& cover_store,
                                              const std::map<std::string, ui::ThemeTexture>& loaded);

// The dialog body: style, heading, a 1-point rule, then the caller's content.
void dialog_body(ui::Ui& ui, std::string_view title, const std::function<void(ui::Ui&)>& content);
// `text` when it fits `max_width` on one line, else its longest prefix that fits with a
// trailing "…" (trailing white space dropped, combining marks kept with their letter).
using TextWidth = std::function<float(std::string_view)>;
std::string learn_sheet_text(const TextWidth& width, std::string_view text, float max_width);
std::string learn_sheet_text(const ui::FontAtlas& fonts, std::string_view text, ui::FontId font, float max_width);
// Single-line and four-row text fields at font size 16, margin 12, the available width.
ui::Response themed_text_field(ui::Ui& ui, std::string& text, std::string_view hint);
ui::Response themed_text_area(ui::Ui& ui, std::string& text, std::string_view hint);
// The single-line field with its characters shown masked.
ui::Response themed_password_field(ui::Ui& ui, std::string& text, std::string_view hint);

// Colour pairs of the home pages (liquid-light / jade-dark).
inline constexpr ui::ThemePair home_heading{ui::opaque(29, 106, 84), ui::opaque(240, 217, 156)};
inline constexpr ui::ThemePair home_body{ui::opaque(24, 61, 52), ui::opaque(239, 230, 207)};
inline constexpr ui::ThemePair home_muted{ui::opaque(70, 98, 90), ui::opaque(180, 171, 144)};
inline constexpr ui::ThemePair home_gold{ui::opaque(35, 115, 91), ui::opaque(219, 192, 124)};
inline constexpr ui::ThemePair home_chevron{ui::opaque(198, 168, 106), ui::opaque(168, 140, 82)};

inline ui::FontId heading_font(float size) { return ui::FontId{size, ui::FontFamily::named(ui::kHeadingFamily)}; }

}  // namespace velqa::screens
