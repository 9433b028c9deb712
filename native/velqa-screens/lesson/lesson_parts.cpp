/*
 * Draws the list of lesson parts and the practice buttons, and reports presses through the
 * caller's `actions` vector or as changes to the shared workspace state. The playback position
 * picks the current part; track_current_part remembers its start between frames, and the panel
 * hands the resulting scroll flag to the list inside an ImGui child window. The practice panel
 * reads `has_position` from the state, so that has to be up to date before it runs.
 */
#include "velqa-screens/lesson/lesson_parts.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/lesson/workspace_controls.hpp"
#include "velqa-ui/painter.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::CornerRadius;
using ui::FontId;
using ui::opaque;
using ui::Painter;
using ui::palette_ink;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::TextureId;
using ui::ThemePair;
using ui::Ui;
using ui::WidgetRole;

namespace {

constexpr ThemePair kCurrentRow{opaque(215, 235, 226), opaque(42, 74, 60)};

}  // namespace

// A linear scan, so among overlapping parts the earlier entry wins, and a position in a gap gives
// nullopt. The end is exclusive: with parts 0 to 60000 and 60000 to 90000, position 60000 gives
// index 1. A part whose end is not after its start is never current.
std::optional<std::size_t> current_lesson_part(const std::vector<LessonPart>& parts, std::uint64_t position_ms) {
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (parts[i].start_ms <= position_ms && position_ms < parts[i].end_ms) return i;
    return std::nullopt;
}

std::string lesson_part_length_text(const LessonPart& part) {
    // The times are unsigned: without the check, an end before the start would wrap to a huge
    // length.
    return lesson_clock_text(part.end_ms > part.start_ms ? part.end_ms - part.start_ms : 0);
}

bool track_current_part(LessonWorkspaceState& state, const LessonWorkspaceView& view) {
    const auto current = current_lesson_part(view.parts, view.position_ms);
    if (!current) {
        state.current_part_start.reset();
        return false;
    }
    const std::uint64_t start = view.parts[*current].start_ms;
    // Compared before the new start is stored; an empty optional differs from any value. Entering
    // a part at 60000 therefore gives true once and false on the following frames, which leaves
    // the user free to scroll. A gap clears the memory, so the next part scrolls again even if it
    // is the same one.
    const bool scroll = state.current_part_start != start;
    state.current_part_start = start;
    return scroll;
}

void lesson_parts_panel(LessonWorkspaceState& state, Ui& ui, const LessonWorkspaceView& view, Rect rect,
                        bool compact, std::vector<LessonPlayerAction>& actions) {
    const float x = rect.min.x, y = rect.min.y;
    const FontId heading = compact ? FontId{18.0f} : heading_font(18.0f);
    ui.painter().text({x, y + 12.0f}, Align2::left_center(), "Các phần trong bài", heading, kWorkspaceText.pick());
    // Kept at 1 or more because ImGui gives a child size of zero or less a special meaning, based
    // on the space that remains in the parent.
    const Rect list = Rect::from_min_size({x, y + 32.0f},
                                          {std::max(rect.width(), 1.0f), std::max(rect.height() - 32.0f, 1.0f)});
    const bool scroll = track_current_part(state, view);
    ImGui::SetCursorScreenPos({list.min.x, list.min.y});
    ImGui::BeginChild(compact ? "lesson-parts-compact" : "lesson-parts", {list.width(), list.height()}, false,
                      ImGuiWindowFlags_NoBackground);
    lesson_parts_list(ui, list, view, scroll, actions);
    ImGui::EndChild();
    ui.ctx().note_widget({"Các phần trong bài", WidgetRole::ScrollArea, list, true, false, 0});
}

void lesson_parts_list(Ui& ui, Rect list, const LessonWorkspaceView& view, bool scroll_to_current,
                       std::vector<LessonPlayerAction>& actions) {
    const float width = std::max(list.width() - 8.0f, 1.0f);
    if (view.parts.empty()) {
        ui.label("Bài này chưa chia phần.", FontId{14.0f}, kWorkspaceMuted.pick());
        return;
    }
    const auto current = current_lesson_part(view.parts, view.position_ms);
    for (std::size_t i = 0; i < view.parts.size(); ++i) {
        const LessonPart& part = view.parts[i];
        const std::string text = fmt::format("{}   {}", i + 1, part.title);
        Rect row;
        Response r;
        // The row is allocated before it is painted, since its rectangle and hover state decide
        // the background. The id uses the index, so it does not depend on the title.
        ui.with_id(fmt::format("part-{}", i), [&](Ui& in) {
            r = in.allocate_response({width, 40.0f}, Sense::clicks(), text, WidgetRole::Button, current == i);
        });
        row = r.rect;
        Painter p = ui.painter();
        if (current == i) {
            p.rect_filled(row, CornerRadius::same(7), kCurrentRow.pick());
            if (scroll_to_current)
                ImGui::ScrollToBringRectIntoView(ImGui::GetCurrentWindow(), ImRect{row.min.x, row.min.y, row.max.x, row.max.y});
        } else if (r.hovered) {
            p.rect_filled(row, CornerRadius::same(7), palette_ink());
        }
        const float mid = row.center().y;
        // The title is cut 66 short of the row's right edge to leave room for the length: in a row
        // 300 wide it may run from 10 to 234, and the length ends at 292.
        const Rect clip = Rect::from_min_size({row.min.x + 10.0f, row.min.y},
                                              {std::max(row.width() - 76.0f, 1.0f), row.height()});
        p.with_clip_rect(clip).text({row.min.x + 10.0f, mid}, Align2::left_center(), text, FontId{14.0f},
                                    kWorkspaceText.pick());
        p.text({row.max.x - 8.0f, mid}, Align2::right_center(), lesson_part_length_text(part), FontId{12.0f},
               kWorkspaceText.pick());
        if (r.clicked) actions.push_back({LessonPlayerAction::Kind::Seek, std::size_t(part.start_ms)});
    }
}

void lesson_practice_panel(LessonWorkspaceState& state, Ui& ui, TextureId atlas, Rect rect, bool compact,
                           bool in_place, std::vector<LessonPlayerAction>& actions) {
    using Kind = LessonPlayerAction::Kind;
    const float h = compact ? 44.0f : 40.0f;
    const float x = rect.min.x, y = rect.min.y, w = std::max(rect.width(), 1.0f);
    const std::string_view primary = in_place ? "Thực hành tại đây" : "Tự luyện từ đây";
    const bool enabled = in_place || state.has_position;
    if (workspace_pill_button(ui, atlas, Rect::from_min_size({x, y}, {w, h}), primary, 20, true, enabled).clicked) {
        if (in_place) {
            state.tab = WorkspaceTab::Practice;
            // Fullscreen has to end with the tab change: with it set on the practice tab,
            // lesson_workspace_screen paints a black video area and nothing else.
            state.fullscreen = false;
            actions.push_back({Kind::Playback, 0, false, state.playback_rate == 0.0f ? 1.0f : state.playback_rate});
        } else {
            actions.push_back({Kind::Practice});
        }
    }
    if (compact) {
        if (pill_button_clicked(ui, atlas, Rect::from_min_size({x, y + 52.0f}, {w, h}), "Ôn tập", kNoIconCell, false))
            state.review_sheet_open = true;
        return;
    }
    if (pill_button_clicked(ui, atlas, Rect::from_min_size({x, y + 50.0f}, {w, 40.0f}), "Nước đi", kNoIconCell, false))
        state.moves_sheet_open = true;
    if (pill_button_clicked(ui, atlas, Rect::from_min_size({x, y + 100.0f}, {w, 40.0f}), "Ôn tập", kNoIconCell, false))
        state.review_sheet_open = true;
}

}  // namespace velqa::screens
