// The wide library home (content at least 900 points wide, no collection open): a header
// with the search field, import and the library menu; on the left the shelf tabs and the
// folder tree; in the middle the shelf body; on the right what the selected collection is,
// with its actions. Drawn every frame from ShelfState; clicks change ShelfState or append
// ShelfCommands for the shell. The layout arithmetic is in pure functions below.
#pragma once

#include "velqa-screens/shelf/shelf_state.hpp"
#include "velqa-ui/geometry.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velqa::ui {
class Ui;
}

namespace velqa::screens {

struct ShelfHomeColumns {
    ui::Rect left, middle, right;  // from T + 80 to B - 12
};
ShelfHomeColumns shelf_home_columns(ui::Rect content);

// What the information panel has room for, dropped in this order as the card gets
// shorter: the note, the topic section, the cover (drawn only from 90 points).
struct ShelfInfoBudget {
    bool note = false;
    bool topics = false;
    float cover = 0.0f;  // 0: no cover
};
ShelfInfoBudget shelf_info_budget(float card_height, bool has_detail, bool has_note);

// How many topic chips of these widths fit from `start` with gaps of 8 before `limit`
// (at most four).
std::size_t shelf_topic_chip_count(std::span<const float> widths, float start, float limit);

// The "Đang đọc" value: "Chưa đọc" without a position, else "Ván 3" / "Bài 3", after
// "Chương 2  •  " when the entry lies in a chapter.
std::string shelf_reading_text(const app::ShelfItem& item, const app::Reading& reading,
                               std::span<const app::SectionRange> sections);

void shelf_home_screen(ShelfState& state, ui::Ui& ui, const ShelfLibrary& lib, ui::Rect content, bool import_running,
                       std::vector<ShelfCommand>& commands);

}  // namespace velqa::screens
