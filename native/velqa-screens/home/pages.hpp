// The home screen's pages and the navigation chrome they share, each drawn into the
// content rectangle and appending its actions in the order they arose.
#pragma once
#include <cstdint>
#include <vector>

#include "velqa-screens/home/home.hpp"

namespace velqa::ui {
class Painter;
}

namespace velqa::screens {

// Navigation targets: 0 home, 3 library, 2 opening trees, 6 learning, 4 record editor,
// 7 settings; 255 nothing clicked (or no entry lit when highlighted).
inline constexpr std::uint8_t kNoTarget = 255;

// Width of the liquid-light rail for a page `width` wide (0: no rail at all).
float nav_rail_width(float width);
// Tab width of the jade-dark band.
float nav_tab_width(float x0, float x1);
// Draws the rail (liquid-light) or the top band (jade-dark); returns the clicked target.
// Painted with `under` when given (another layer or clip), else with the Ui's painter.
std::uint8_t nav_rail(ui::Ui& ui, const ui::ThemeTextures& textures, ui::Rect rect, std::uint8_t highlighted,
                      const ui::Painter* under = nullptr);
// The full-window card shown while the board is prepared.
void loading_screen(const ui::ThemeTextures& textures, ui::Painter& painter, ui::Rect rect);
// The emblem of the active theme.
const ui::ThemeTexture& theme_emblem(const ui::ThemeTextures& textures);

// The play panel's vertical rhythm for a panel from y0 to y1.
struct MenuRhythm {
    float scale = 1.0f;
    float gap = 8.0f;
};
MenuRhythm menu_rhythm(float y0, float y1);
// The centres and sizes of the "Tiếp tục ván" row's two lines, inside its frame.
struct ResumeLines {
    float title_y, title_size, sub_y, sub_size;
};
ResumeLines menu_resume_lines(ui::Rect row, bool light);
float menu_panel_width(float content_width);
float setup_panel_width(float content_width);

void menu_page(ui::Ui& ui, HomeState& state, const HomeView& view, ui::Rect content, std::vector<UiAction>& actions);
void setup_page(ui::Ui& ui, HomeState& state, const HomeView& view, ui::Rect content, std::vector<UiAction>& actions);

// Draws the rail for `highlighted` and turns its target into a switch and/or an action.
void page_rail(ui::Ui& ui, HomeState& state, ui::Rect content, std::uint8_t highlighted,
               std::vector<UiAction>& actions);

}  // namespace velqa::screens
