/*
 * Draws a course's lessons as a list of cards, with opening and offline downloads handled per row,
 * and paints catalog covers. course_lesson_list gives each lesson an id scope and a card, and
 * lesson_row fills it: number and texts, the open button, the opening line, the download panel and
 * the progress bar. The panel works from the listing alone: it asks for a check while the listing
 * has no entry for the lesson, then chooses its lines and chip from the entry's state on later
 * frames. The small functions between them turn raw progress, states and byte counts into words
 * and fractions.
 */
#include "velqa-screens/learn/course_lessons.hpp"

#include <imgui.h>

#include <fmt/format.h>
#include <algorithm>

#include "velqa-screens/common/learn_widgets.hpp"
#include "velqa-screens/learn/course_cards.hpp"
#include "velqa-screens/learn/learn_covers.hpp"
#include "velqa-screens/learn/learn_home_cards.hpp"
#include "velqa-ui/controls.hpp"

namespace velqa::screens {

using ui::FontId;
using ui::paint_accent_chip;
using ui::ThemeTexture;
using ui::Ui;
using ui::Vec2;

namespace {

// Whether a strip `height` high at the cursor, across the available width, is in view.
bool strip_visible(Ui& ui, float height) {
    const Vec2 at = ui.cursor();
    // This form of IsRectVisible takes two corners in screen coordinates, so ui.cursor() must give
    // a screen position. The strip is at least 1 wide even when no width is left.
    return ImGui::IsRectVisible({at.x, at.y}, {at.x + std::max(1.0f, ui.available_width()), at.y + height});
}

void open_button(Ui& ui, const app::CatalogLessonRow& row, std::vector<StoreAction>& actions) {
    if (paint_accent_chip(ui, fmt::format("{}##open-{}", lesson_open_label(row.progress_percent), row.item_id), false))
        actions.push_back(StoreAction::OpenLesson{row.item_id});
}

// Digits differ in width: the number keeps the widest two digits' width, so that what follows
// it lines up from row to row.
void lesson_number(Ui& line, std::size_t index) {
    const FontId font{20.0f};
    float column = 0.0f;
    // Measures the pairs "00", "11" up to "99" and keeps the widest, which is the column for
    // two-digit numbers.
    for (char d = '0'; d <= '9'; ++d)
        column = std::max(column, line.painter().layout(std::string(2, d), font, 0.0f, ui::TextWrap::None).size.x);
    line.scope([&](Ui& cell) {
        const float pad = column - cell.label(fmt::format("{:02}", index + 1), font, learn_accent_colour()).rect.width();
        // No filler is needed when the number is already as wide as the widest pair, or wider, as
        // "100" for index 99 is.
        if (pad <= 0.0f) return;
        // The zero spacing puts the filler directly behind the number; the default item spacing
        // would make padded numbers wider than the column.
        ImGui::SameLine(0.0f, 0.0f);
        ImGui::Dummy({pad, 0.0f});
    });
}

void row_texts(Ui& ui, const app::CatalogListing& listing, const app::CatalogLessonRow& row, bool is_video_book) {
    ui.label(row.title, FontId{16.0f}, learn_text_colour());
    const std::string_view word = lesson_status_word(row, listing.download_lesson_ids.contains(row.item_id),
                                                     is_video_book);
    learn_note_line(ui, row.duration_text.empty() ? std::string(word) : fmt::format("{} · {}", word, row.duration_text));
}

void download_panel(Ui& ui, const app::CatalogListing& listing, const app::CatalogLessonRow& row,
                    std::vector<StoreAction>& actions) {
    // Tested ahead of everything else, so a panel out of view sends no request and adds no height
    // to its row.
    if (!strip_visible(ui, 48.0f)) return;
    ui.add_space(6.0f);
    const auto found = listing.lesson_downloads.find(row.item_id);
    if (found == listing.lesson_downloads.end()) {
        // Appended again on every frame the panel is in view until the listing holds an entry, so
        // the same request can arrive many times.
        actions.push_back(StoreAction::CheckDownload{row.item_id});
        learn_note_line(ui, "Đang kiểm tra bản tải…");
        return;
    }
    const app::LessonDownload& d = found->second;
    if (d.offline_size) learn_note_line(ui, fmt::format("Có bản offline · {} MB", megabytes(*d.offline_size)));
    // A busy download offers only the stop chip and returns, so it cannot be started a second time
    // from here. While the total is unknown the bar is left out and the state line stands alone.
    if (download_busy(d.state)) {
        learn_note_line(ui, download_state_line(d.state));
        if (const auto f = download_fraction(d.fetched_bytes, d.total_bytes))
            learn_progress_bar(ui, *f, 18.0f,
                               fmt::format("{} / {} MB", megabytes(d.fetched_bytes), megabytes(d.total_bytes)));
        if (paint_accent_chip(ui, fmt::format("Dừng tải##{}", row.item_id), false))
            actions.push_back(StoreAction::StopDownload{row.item_id});
        return;
    }
    // Only states outside 2 to 6 get this far, so a lesson being checked still shows the download
    // chip below.
    if (d.state == std::uint8_t(app::DownloadState::Checking)) learn_note_line(ui, "Đang kiểm tra bản tải…");
    if (d.error_text) learn_note_line(ui, *d.error_text);
    // The order matters: a paused or failed download keeps its own wording even when an offline
    // size is known. All four labels send the same DownloadLesson action.
    const std::string_view label = d.state == std::uint8_t(app::DownloadState::Paused)   ? "Tiếp tục tải"
                                   : d.state == std::uint8_t(app::DownloadState::Failed) ? "Thử tải lại"
                                   : d.offline_size                                      ? "Kiểm tra / sửa bản tải"
                                                                                         : "Tải về để học offline";
    if (paint_accent_chip(ui, fmt::format("{}##{}", label, row.item_id), false))
        actions.push_back(StoreAction::DownloadLesson{row.item_id});
}

}  // namespace

bool lesson_row_wide(float w) { return w > kLessonRowWideAbove; }
bool lesson_progress_bar_shown(std::uint8_t p) { return p >= 1 && p <= 99; }
// 30 of 120 bytes gives 0.25. Fetching more than the announced total, say 130 of 120, stays at 1
// so the bar cannot overflow, and the test for 0 avoids the division.
std::optional<float> download_fraction(std::uint64_t fetched, std::uint64_t total) {
    if (total == 0) return std::nullopt;
    return float(std::min(1.0, double(fetched) / double(total)));
}

std::string_view lesson_open_label(std::uint8_t p) { return p == 0 ? "Xem bài" : p < 100 ? "Học tiếp" : "Học lại"; }

std::string_view lesson_status_word(const app::CatalogLessonRow& row, bool managed, bool is_video_book) {
    // A stored copy whose bytes no longer check out is never told as downloaded.
    if (row.offline_state == app::kOfflineStateDamaged) return "Bản tải bị hỏng, cần kiểm tra / sửa";
    // A stored copy outranks progress, so a finished lesson with an unmanaged copy reads "Đã tải".
    // For a managed lesson the download panel speaks about the copy, and this line falls through
    // to progress.
    if (row.offline_state != 0 && !managed) return "Đã tải";
    if (row.progress_percent >= 100) return "Đã hoàn thành";
    return is_video_book ? "Trong sách của bạn" : "Trong khóa học của bạn";
}

// 1 and 6 share their words, yet only 6 counts as busy in download_busy and so gets the stop chip.
std::string_view download_state_line(std::uint8_t s) {
    switch (s) {
        case 1: return "Đang kiểm tra bản tải…";
        case 2: return "Đang chờ tải…";
        case 3: return "Đang chuẩn bị tải…";
        case 4: return "Đang tải video…";
        case 5: return "Đang tải dữ liệu bàn cờ…";
        case 6: return "Đang kiểm tra bản tải…";
        default: return {};
    }
}

bool download_busy(std::uint8_t s) { return s >= 2 && s <= 6; }

// Decimal megabytes: 1,500,000 bytes read "1.5".
std::string megabytes(std::uint64_t bytes) { return fmt::format("{:.1f}", double(bytes) / 1'000'000.0); }

void course_lesson_list(Ui& ui, LearnHubState&, const app::CatalogCourseEntry& entry,
                        const app::CatalogListing& listing, std::vector<StoreAction>& actions) {
    const bool book = is_video_book(listing, entry.item_id);
    learn_heading(ui, book ? "Nội dung sách video cờ" : "Nội dung khóa học", 24.0f);
    // The id scope comes from the lesson's item id and not its position, so widget ids stay with a
    // lesson if the list is reordered.
    for (std::size_t i = 0; i < entry.lessons.size(); ++i)
        ui.with_id(entry.lessons[i].item_id, [&](Ui& in) {
            learn_card(in, [&](Ui& card) { lesson_row(card, listing, entry.lessons[i], entry, i, book, actions); },
                       12.0f);
        });
}

void lesson_row(Ui& ui, const app::CatalogListing& listing, const app::CatalogLessonRow& row,
                const app::CatalogCourseEntry&, std::size_t index, bool is_video_book,
                std::vector<StoreAction>& actions) {
    const float width = ui.available_width();
    const bool wide = lesson_row_wide(width);
    // While this lesson is being opened its button gives way to the spinner line, so the row
    // cannot send a second OpenLesson; other rows keep their buttons.
    const bool opening = listing.busy_item_id && *listing.busy_item_id == row.item_id;
    const bool can_open = lesson_playable(row) && !opening;
    ui.horizontal([&](Ui& line) {
        lesson_number(line, index);
        // A wide row leaves 104 for the number and the button: 600 gives a text column of 496.
        // Wide rows start above 520, so the floor of 120 can only act on narrow ones.
        const float column = wide ? std::max(120.0f, width - 104.0f) : std::max(120.0f, width);
        line.with_max_width(column, [&](Ui& col) {
            if (wide) (void)col.allocate_exact_size({column - 40.0f, 0.0f});  // the button keeps to the right
            row_texts(col, listing, row, is_video_book);
        });
        if (wide && can_open) open_button(line, row, actions);
    });
    if (!wide && can_open) open_button(ui, row, actions);
    if (opening)
        ui.horizontal([](Ui& line) {
            learn_spinner(line, 24.0f);
            learn_note_line(line, "Đang tải bài học…");
        });
    // Both must hold: downloads are enabled at all, and this lesson's copy is a managed one.
    // Without them no CheckDownload is sent for the row.
    if (listing.downloads_enabled && listing.download_lesson_ids.contains(row.item_id))
        download_panel(ui, listing, row, actions);
    if (lesson_progress_bar_shown(row.progress_percent))
        learn_progress_bar(ui, float(row.progress_percent) / 100.0f, 6.0f);
}

void cover_picture(Ui& ui, LearnHubState& hub, const std::optional<std::string>& cover_url, float height) {
    // Asked for whenever its place is in view, even with nothing to draw yet: without a
    // hero picture a cover would otherwise never load.
    request_cover_if_visible(hub.requested_covers, ui, cover_url, height);
    const ThemeTexture* t = nullptr;
    if (cover_url)
        if (const auto it = hub.cover_textures.find(*cover_url); it != hub.cover_textures.end() && it->second)
            t = &it->second;
    // The hero picture also stands in while a cover is still loading; once the cover's texture is
    // in the hub's map, the next frame draws that instead.
    if (!t && hub.hero_texture) t = &hub.hero_texture;
    if (t) paint_cover_fill(ui, *t, height, 10.0f);
}

}  // namespace velqa::screens
