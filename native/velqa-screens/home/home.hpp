// The home screen: seven pages in one frame, switched with a short dark fade. One call of
// home_screen per frame draws the current page and returns the user's requests in the
// order they arose; it changes nothing but its HomeState. The shell reads the application
// into a HomeView before the frame and carries the actions out after it.
//
// Page switching, navigation targets and Escape are plain functions of HomeState so that
// the shell (window events, capture mode, action dispatch) switches pages the same way.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "velqa-app/learn/content_watermark.hpp"
#include "velqa-screens/common/actions.hpp"
#include "velqa-screens/home/featured_carousel.hpp"
#include "velqa-screens/learn/learn_hub.hpp"
#include "velqa-screens/learn/learn_view.hpp"
#include "velqa-screens/settings/appearance_picker.hpp"
#include "velqa-ui/settings_dialog.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::ui {
class Ui;
}

namespace velqa::screens {

// The play screen's own "start a new game?" question, kept in the same slot as the setup
// page's replace confirmation so that Escape and page switches close either.
struct NewGameConfirm {
    friend bool operator==(const NewGameConfirm&, const NewGameConfirm&) = default;
};
using ReplacePending = std::variant<std::monostate, NewGameConfirm, record::SessionSettings>;

struct HomeState {
    Screen screen = Screen::Menu;
    std::uint8_t pending_screen = kNoScreen;  // a switch runs while this is not kNoScreen
    double switch_elapsed_ms = 0.0;
    bool instant_switch = false;
    Screen return_screen = Screen::Menu;  // where Help goes back to
    std::optional<record::SessionSettings> setup_settings;
    ReplacePending replace_pending;
    std::size_t help_lesson = 0;
    std::size_t try_lesson = 0;
    std::uint8_t try_square[2] = {0, 0};
    std::uint8_t try_result = 2;
    LearnHubState learn_hub;  // the learning home's tab, pictures and catalog page
    bool learn_compact = false;
    bool network_dialog_open = false;
    // The settings body's own fields: the account section's focus and delete question.
    bool account_focus = false;
    bool delete_confirm_open = false;
    std::vector<std::string> wanted_covers;
    std::map<std::string, ui::ThemeTexture> cover_textures;
    std::uint64_t cover_texture_cache = 0;  // the texture cache the cover textures live in
    bool learn_sheet_open = false;
    std::size_t learn_sheet_row = 0;
    ui::Rect screen_rect;
    ui::ThemeTextures textures;   // atlases, emblem, art and the named icons of the theme
    ThumbnailCache picker_state;  // the appearance picker's decoded thumbnails
    CarouselState carousel;       // the home menu's featured carousel

    bool switching() const { return pending_screen != kNoScreen; }
};

// The outside NNUE network as its dialog shows it.
struct OutsideNetworkView {
    std::string label;  // the engine's current label
    bool accepted = false;
    std::optional<std::string> report;
    std::optional<std::string> failure;
    bool testing = false;
};

struct HomeView {
    record::SessionSettings settings;
    std::optional<std::string> toast;
    std::optional<std::string> scene_failure_detail;
    std::optional<std::string> result_text;
    bool banner_check = false;
    bool banner_opening = false;
    ui::Vec2 banner_pos;  // -1..1 each
    // The height (-1..1, up) of the board's highest corner on screen: the result card keeps
    // above it when there is room, so the final position stays in sight. None without a scene.
    std::optional<float> board_top;
    bool saved_game = false;
    std::size_t saved_game_moves = 0;
    std::uint32_t board_style_index = 0;
    std::uint32_t piece_style_index = 0;
    app::CatalogListing catalog;  // the learning listing, built by the shell each frame
    FeaturedCatalog featured;  // what the featured carousel reads of the catalogue
    app::ContentWatermark watermark;  // corner 255: none
    OutsideNetworkView network;
    ui::SettingsShellView settings_page;  // what the settings body shows besides the settings

    // The game in play.
    std::string status_line;
    bool clock_on = false;
    double red_clock_s = 0.0, black_clock_s = 0.0;
    bool vs_ai = false, human_red = true, red_to_move = true;
    std::int32_t move_count = 0;
    bool engine_thinking = false, hint_searching = false, paused = false, review_offered = false;
    std::uint8_t play_hidden = 2;  // 1 hides the play screen; 0 result buttons, 2 result card
    std::optional<std::string> hint_text;
    std::vector<std::string> move_texts;
    std::optional<std::string> notice;
    std::optional<std::string> view_preset_name;
    std::vector<std::string> profile_lines;
    std::optional<std::string> storage_warning;
    std::optional<LearnPanel> learn_panel;
    std::optional<ReviewCardView> review_card;
};


// The one way a page changes.
void switch_screen(HomeState& state, Screen target);
// A navigation target (rail, band, Learn page) as a page switch and/or an action.
std::optional<UiAction> nav_target_action(HomeState& state, std::uint8_t target);
// Adds a frame's time to a running switch (negative or NaN counts as 0).
void advance_switch(HomeState& state, double elapsed_ms);
// The fade veil's alpha (0..255) at this point of a switch; 0 while none runs.
std::uint8_t switch_veil_alpha(const HomeState& state);
// The home pages' Escape: closes an open confirmation, else leaves the page.
void home_escape_back(HomeState& state, ui::Ui& ui);
void home_escape(HomeState& state);  // the same, for one Escape already seen

// The page drawn for a screen value (above 6: Learn).
Screen drawn_screen(Screen s);
// Rail inset of the content rectangle: 196 or 232 in liquid-light with the rail layout on
// from 700 points of width, else 0.
float rail_inset(float width);
// Extra top of most pages in jade-dark (its top band).
float band_top();

// Paints the dark gradient behind the left panels (always in jade-dark or when forced).
void paint_left_veil(bool force, ui::Ui& ui, ui::Rect rect, float width);

std::vector<UiAction> home_screen(ui::Ui& ui, HomeState& state, const HomeView& view, double elapsed_ms);

}  // namespace velqa::screens
