// The lesson list of a course or video book: one card per lesson with its number, title,
// status, the open button, the opening line, a progress bar and, for lessons whose offline
// copy is managed, the download panel; and cover_picture, a catalog cover from the hub's
// picture cache. Rows off screen cost only their layout: no CheckDownload, no cover request.
// Main thread, inside the hub's frame.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-screens/learn/learn_hub.hpp"

namespace velqa::screens {

// A lesson row is wide (its open button in its line) above this available width.
inline constexpr float kLessonRowWideAbove = 520.0f;

bool lesson_row_wide(float available_width);
// The thin bar shows a lesson under way: progress 1..99.
bool lesson_progress_bar_shown(std::uint8_t progress);
// The download bar's fill: fetched / total, at most 1; none while the total is unknown (0).
std::optional<float> download_fraction(std::uint64_t fetched, std::uint64_t total);

// "Xem bài" at 0, "Học tiếp" at 1..99, "Học lại" at 100.
std::string_view lesson_open_label(std::uint8_t progress);
// "Đã tải", "Đã hoàn thành", "Trong sách của bạn" or "Trong khóa học của bạn".
std::string_view lesson_status_word(const app::CatalogLessonRow& row, bool managed, bool is_video_book);
// The state line of a busy or checking download; empty for the others.
std::string_view download_state_line(std::uint8_t state);
bool download_busy(std::uint8_t state);
// Megabytes with one decimal: "{:.1}" of bytes / 1,000,000.
std::string megabytes(std::uint64_t bytes);

void course_lesson_list(ui::Ui& ui, LearnHubState& hub, const app::CatalogCourseEntry& entry,
                        const app::CatalogListing& listing, std::vector<StoreAction>& actions);
void lesson_row(ui::Ui& ui, const app::CatalogListing& listing, const app::CatalogLessonRow& row,
                const app::CatalogCourseEntry& entry, std::size_t index, bool is_video_book,
                std::vector<StoreAction>& actions);

// The cover of `cover_url` (else the hero picture) across the available width and `height`
// high, cropped to cover it; nothing drawn without either. The URL is asked for whenever
// its rectangle is in view.
void cover_picture(ui::Ui& ui, LearnHubState& hub, const std::optional<std::string>& cover_url, float height);

}  // namespace velqa::screens
