// The library home's arithmetic: columns, the information panel's height budget, topic chips
// and the reading line.
#include "velqa-screens/shelf/shelf_home.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velqa::screens {

using ui::Rect;

// Below a content width of 1280 both side columns have fixed widths: 1000 points from x = 0 give
// left 12..242, middle 254..706 and right 718..988. From 1280 up the right column takes a quarter
// of the width within 330..400, so 1280 gives 330 (not 320) and 1600 gives 400.
ShelfHomeColumns shelf_home_columns(Rect c) {
    const float w = c.width();
    const float y0 = c.min.y + 80.0f, y1 = c.max.y - 12.0f;
    const float left_w = w < 1280.0f ? 230.0f : 290.0f;
    const float right_w = w < 1280.0f ? 270.0f : std::clamp(0.25f * w, 330.0f, 400.0f);
    ShelfHomeColumns cols;
    cols.left = {{c.min.x + 12.0f, y0}, {c.min.x + 12.0f + left_w, y1}};
    cols.right = {{c.max.x - 12.0f - right_w, y0}, {c.max.x - 12.0f, y1}};
    // The max keeps the middle from turning inside out: when the side columns meet or overlap it
    // shrinks to zero width instead of a negative one.
    cols.middle = {{cols.left.max.x + 12.0f, y0}, {std::max(cols.left.max.x + 12.0f, cols.right.min.x - 12.0f), y1}};
    return cols;
}

ShelfInfoBudget shelf_info_budget(float card_height, bool has_detail, bool has_note) {
    // h is what remains for note, topics and cover after the fixed parts. A 700-point card with
    // detail and note leaves 166; 166 - 66 - 40 = 60 is under 120, so the note goes, and 166 - 40
    // = 126 keeps the topics with a cover of 126.
    const float h = card_height - 206.0f - 8.0f - 66.0f - (has_detail ? 254.0f : 222.0f);
    const float n = has_note ? 66.0f : 0.0f;
    ShelfInfoBudget b;
    float room;
    if (h - n - 40.0f >= 120.0f) {
        b.note = has_note;
        b.topics = true;
        room = h - n - 40.0f;
    } else if (h - 40.0f >= 100.0f) {
        b.topics = true;
        room = h - 40.0f;
    } else {
        room = h;
    }
    // Only the last branch can lose the cover, since the other two guarantee at least 120 or 100
    // points of room.
    const float c = std::min(room, 224.0f);
    b.cover = c >= 90.0f ? c : 0.0f;
    return b;
}

std::size_t shelf_topic_chip_count(std::span<const float> widths, float start, float limit) {
    std::size_t n = 0;
    float x = start;
    for (float w : widths) {
        // A chip ending exactly on the limit does not fit, and the first misfit ends the count
        // even if a later chip is narrower. Widths 50, 60, 70 from 0 with limit 130 give 2.
        if (n == 4 || x + w >= limit) break;
        x += w + 8.0f;
        ++n;
    }
    return n;
}

std::string shelf_reading_text(const app::ShelfItem& item, const app::Reading& reading,
                               std::span<const app::SectionRange> sections) {
    const auto it = reading.collections.find(item.key);
    if (it == reading.collections.end()) return "Chưa đọc";
    const std::uint64_t index = it->second.index;
    std::string text = fmt::format("{} {}", item.unit == "ván" ? "Ván" : "Bài", index + 1);
    // The last section starting at or before the entry wins, which relies on sections being in
    // ascending order. Starts 0, 10, 20 with index 12 give "Chương 2  •  Ván 13"; an entry before
    // the first start gets no chapter.
    std::optional<std::size_t> chapter;
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (sections[i].start <= index) chapter = i;
    if (chapter) text = fmt::format("Chương {}  •  {}", *chapter + 1, text);
    return text;
}

}  // namespace velqa::screens
