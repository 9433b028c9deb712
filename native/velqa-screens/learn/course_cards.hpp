// How one course, video book or record pack of the listing shows: the course card ("Của tôi"
// and the explore page), the record-pack card, and the pieces of the course page and the
// record-pack page (meta row, the two columns, the about column, the side panel with the
// lesson to continue, the record-pack detail card). They switch the hub's tab or append
// StoreActions. Main thread, inside the hub's frame.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "velqa-screens/learn/learn_hub.hpp"

namespace velqa::screens {

// A lesson can be opened: it has a video or a scene.
bool lesson_playable(const app::CatalogLessonRow& lesson);
// The mean of the lessons' progress percents; 0 without lessons.
double course_progress(const app::CatalogCourseEntry& row);
// A real percent to a whole one, halves to even (62.5 -> 62, 37.5 -> 38).
int whole_percent(double percent);
// The first playable lesson at 1..99; else the first playable one below 100; else the first
// playable one; else none.
const app::CatalogLessonRow* continue_target(const app::CatalogCourseEntry& row);

void course_card(ui::Ui& ui, LearnHubState& hub, const app::CatalogCourseEntry& row);
void pack_card(ui::Ui& ui, const app::CatalogRecordPack& row, LearnTab& tab, const ui::ThemeTexture& book_texture,
               const std::map<std::string, ui::ThemeTexture>& cover_textures);
void course_meta_row(ui::Ui& ui, const app::CatalogCourseEntry& row, const app::CatalogListing& listing);
void course_page_columns(ui::Ui& ui, float available_width, float side_width, LearnHubState& hub,
                         const app::CatalogCourseEntry& row, const app::CatalogListing& listing,
                         std::vector<StoreAction>& actions);
void course_about_column(ui::Ui& ui, LearnHubState& hub, const app::CatalogCourseEntry& row,
                         const app::CatalogListing& listing, std::vector<StoreAction>& actions);
void course_side_panel(ui::Ui& ui, const app::CatalogCourseEntry& row, const app::CatalogListing& listing,
                       std::vector<StoreAction>& actions);
// The detail picture fits within min(available width, 240) x 220.
ui::Vec2 pack_detail_picture_size(ui::Vec2 picture, float available_width);
void pack_detail_card(ui::Ui& ui, const app::CatalogRecordPack& row, LearnTab& tab,
                      const ui::ThemeTexture& book_texture,
                      const std::map<std::string, ui::ThemeTexture>& cover_textures, std::vector<StoreAction>& actions,
                      const app::CatalogListing& listing);

}  // namespace velqa::screens
