/*
 * Draws courses and record packs of the catalog listing as cards and as parts of their own pages,
 * with the progress arithmetic behind them. Progress and the lesson to continue are worked out
 * from the lesson rows on each call and not stored, so they follow the listing from frame to
 * frame. Moving to another page is done by assigning the hub's tab, while work for others is
 * appended as a StoreAction; opening a readable pack needs both. On the course page,
 * course_page_columns sets the about column with its lesson list beside the side panel, and both
 * read the same row.
 */
#include "velqa-screens/learn/course_cards.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>

#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/learn/course_lessons.hpp"
#include "velqa-screens/learn/learn_covers.hpp"
#include "velqa-screens/learn/learn_home_cards.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/form_controls.hpp"

namespace velqa::screens {

using ui::CornerRadius;
using ui::FontId;
using ui::opaque;
using ui::paint_accent_chip;
using ui::Rect;
using ui::TextWrap;
using ui::ThemeTexture;
using ui::Ui;
using ui::Vec2;
using ui::wrap_line;
using ui::WrapLine;

namespace {

// Picks the pack's own cover, then the shared book picture, then null, on which the callers draw
// no picture. The pointer aims into the caller's map or at its book texture, so it is good only
// while those stay unchanged.
const ThemeTexture* pack_picture(const app::CatalogRecordPack& row, const ThemeTexture& book,
                                 const std::map<std::string, ThemeTexture>& covers) {
    // An address can be in the map with a texture that tests false; that case falls through to the
    // book picture as well.
    if (row.cover_url)
        if (const auto it = covers.find(*row.cover_url); it != covers.end() && it->second) return &it->second;
    return book ? &book : nullptr;
}

void picture(Ui& ui, const ThemeTexture& t, Vec2 size, float radius) {
    const Rect r = ui.allocate_exact_size(size);
    // The full 0 to 1 range shows the whole picture and the white tint leaves its colours alone.
    // The cast drops any fraction of the radius, which has to lie within 0 to 255.
    ui.painter().image(t.id(), r, {{0, 0}, {1, 1}}, opaque(255, 255, 255), CornerRadius::same(std::uint8_t(radius)));
}

// The chip's label with the row's id after "##", so two cards of a page never share an id.
std::string chip(std::string_view label, std::string_view id) { return fmt::format("{}##{}", label, id); }

}  // namespace

bool lesson_playable(const app::CatalogLessonRow& l) { return l.video_asset_id.has_value() || l.has_scene; }

// Lessons that cannot be played count too: 100, 50 and 0 give 50. The early return keeps an empty
// course from dividing by zero.
double course_progress(const app::CatalogCourseEntry& row) {
    if (row.lessons.empty()) return 0.0;
    double sum = 0.0;
    for (const auto& l : row.lessons) sum += double(l.progress_percent);
    return sum / double(row.lessons.size());
}

// nearbyint rounds halves to even in the default rounding mode.
int whole_percent(double p) { return int(std::nearbyint(p)); }

// Each pass goes through the list in order, so position decides only between lessons of the same
// rank. With playable lessons at 100, 0 and 40 the third is chosen; at 100 and 0 the second; at
// 100 and 100 the first, to be seen again. The result points into row.lessons and must not outlive
// it.
const app::CatalogLessonRow* continue_target(const app::CatalogCourseEntry& row) {
    for (const auto& l : row.lessons)
        if (lesson_playable(l) && l.progress_percent >= 1 && l.progress_percent <= 99) return &l;
    // Playable lessons at 1 to 99 were taken above, so a match here has not been started.
    for (const auto& l : row.lessons)
        if (lesson_playable(l) && l.progress_percent < 100) return &l;
    for (const auto& l : row.lessons)
        if (lesson_playable(l)) return &l;
    return nullptr;
}

void course_card(Ui& ui, LearnHubState& hub, const app::CatalogCourseEntry& row) {
    learn_heading(ui, row.title, 21.0f);
    if (row.summary) learn_note_line(ui, *row.summary);
    learn_note_line(ui, fmt::format("{} bài học", row.lessons.size()));
    if (row.in_your_content) {
        const double p = course_progress(row);
        // The text is rounded but the bar is not: a mean of 62.5 reads "62%" and fills 0.625 of
        // the bar.
        learn_note_line(ui, fmt::format("{}%", whole_percent(p)));
        learn_progress_bar(ui, float(p / 100.0), 8.0f);
    }
    // Ownership changes the chip's words and its last argument; both kinds lead to the same course
    // page.
    const bool own = row.in_your_content;
    if (paint_accent_chip(ui, chip(own ? "Tiếp tục học" : "Xem nội dung", row.item_id), own))
        hub.tab = LearnTab::Course{row.item_id};
}

void pack_card(Ui& ui, const app::CatalogRecordPack& row, LearnTab& tab, const ThemeTexture& book_texture,
               const std::map<std::string, ThemeTexture>& cover_textures) {
    ui.horizontal([&](Ui& line) {
        if (const ThemeTexture* t = pack_picture(row, book_texture, cover_textures))
            picture(line, *t, fit_within(t->size(), {90.0f, 112.0f}), 0.0f);
        // The width is read after the picture has taken its place, so the texts get what is left
        // of the line, or all of it when there is no picture.
        line.with_max_width(line.available_width(), [&](Ui& col) {
            learn_heading(col, row.title, 21.0f);
            if (row.summary) learn_note_line(col, *row.summary);
            learn_note_line(col, "Tuyển tập kỳ phổ · TSB");
            if (paint_accent_chip(col, chip("Xem kỳ phổ", row.item_id), false)) tab = LearnTab::Pack{row.item_id};
        });
    });
}

void course_meta_row(Ui& ui, const app::CatalogCourseEntry& row, const app::CatalogListing& listing) {
    const std::string count = fmt::format("{} bài học", row.lessons.size());
    const std::string_view own = is_video_book(listing, row.item_id) ? "Sách video cờ của bạn" : "Khóa học của bạn";
    wrap_line(ui, [&](WrapLine& line) {
        // wrap_line is given an item's width before the item is drawn, so the text is laid out
        // once just to measure it, at 14 points and without wrapping.
        line.item(ui.painter().layout(count, FontId{14.0f}, 0.0f, TextWrap::None).size.x,
                  [&](Ui& cell) { learn_note_line(cell, count); });
        if (row.in_your_content)
            line.item(ui.painter().layout(own, FontId{14.0f}, 0.0f, TextWrap::None).size.x,
                      [&](Ui& cell) { learn_note_line(cell, own); });
    });
}

void course_page_columns(Ui& ui, float available_width, float side_width, LearnHubState& hub,
                         const app::CatalogCourseEntry& row, const app::CatalogListing& listing,
                         std::vector<StoreAction>& actions) {
    // 20 is kept free between the columns: 900 available with a side panel of 300 leaves 580. A
    // window narrower than the panel gives 0, not a negative width.
    const float left = std::max(0.0f, available_width - side_width - 20.0f);
    ui.horizontal([&](Ui& line) {
        // The empty strip of full width and no height makes the column claim its whole width, so
        // short texts do not let the side panel slide left.
        line.with_max_width(left, [&](Ui& col) {
            (void)col.allocate_exact_size({left, 0.0f});
            course_about_column(col, hub, row, listing, actions);
        });
        line.with_max_width(side_width, [&](Ui& col) {
            learn_card(col, [&](Ui& card) { course_side_panel(card, row, listing, actions); });
        });
    });
}

void course_about_column(Ui& ui, LearnHubState& hub, const app::CatalogCourseEntry& row,
                         const app::CatalogListing& listing, std::vector<StoreAction>& actions) {
    // The cover, heading and summary introduce a course the user does not have yet; an owned one
    // goes straight to its lessons. The lesson list follows in both cases.
    if (!row.in_your_content) {
        cover_picture(ui, hub, row.cover_url, 240.0f);
        learn_heading(ui, is_video_book(listing, row.item_id) ? "Về sách video cờ" : "Về khóa học", 24.0f);
        if (row.summary) learn_note_line(ui, *row.summary);
    }
    course_lesson_list(ui, hub, row, listing, actions);
}

// Without a playable lesson there is nothing to continue: an owned course then shows only the
// heading, and one not owned shows nothing.
void course_side_panel(Ui& ui, const app::CatalogCourseEntry& row, const app::CatalogListing&,
                       std::vector<StoreAction>& actions) {
    const app::CatalogLessonRow* target = continue_target(row);
    if (row.in_your_content) {
        learn_heading(ui, "Tiếp tục học", 25.0f);
        if (!target) return;
        ui.label(target->title, FontId{17.0f}, learn_text_colour());
        const double p = course_progress(row);
        learn_note_line(ui, fmt::format("Tiến độ học · {}%", whole_percent(p)));
        learn_progress_bar(ui, float(p / 100.0), 8.0f);
        if (paint_accent_chip(ui, "Tiếp tục học##side", true)) actions.push_back(StoreAction::OpenLesson{target->item_id});
        return;
    }
    if (!target) return;
    // Looks at all lessons, including those that cannot be played. It only chooses the chip's
    // words; the lesson opened is the target either way.
    const bool started =
        std::ranges::any_of(row.lessons, [](const app::CatalogLessonRow& l) { return l.progress_percent != 0; });
    if (paint_accent_chip(ui, started ? "Tiếp tục học##side" : "Bắt đầu học##side", true))
        actions.push_back(StoreAction::OpenLesson{target->item_id});
}

Vec2 pack_detail_picture_size(Vec2 picture, float available_width) {
    return fit_within(picture, {std::min(available_width, 240.0f), 220.0f});
}

void pack_detail_card(Ui& ui, const app::CatalogRecordPack& row, LearnTab& tab, const ThemeTexture& book_texture,
                      const std::map<std::string, ThemeTexture>& cover_textures, std::vector<StoreAction>& actions,
                      const app::CatalogListing&) {
    if (const ThemeTexture* t = pack_picture(row, book_texture, cover_textures))
        picture(ui, *t, pack_detail_picture_size(t->size(), ui.available_width()), 10.0f);
    learn_note_line(ui, "TUYỂN TẬP KỲ PHỔ · TSB");
    learn_note_line(ui, fmt::format("Tác giả: {}", app::listing_author_name));
    if (row.readable_collection) {
        if (paint_accent_chip(ui, "Đọc tuyển tập", true)) {
            // The tab switches at once, while the pack itself is only asked for here, so the page
            // behind the tab has to cope with a session that is not there yet.
            tab = LearnTab::PaidPack{row.item_id};
            actions.push_back(StoreAction::OpenPack{row.item_id});
        }
    } else if (paint_accent_chip(ui, "Mở thư viện kỳ phổ", true)) {
        // A pack without a readable collection sends the user to the library and leaves the tab as
        // it is.
        actions.push_back(StoreAction::OpenLibrary{});
    }
}

}  // namespace velqa::screens
