/*
 * Lays out and draws the lesson screen for one frame and returns the player actions that its
 * controls asked for. lesson_workspace_screen is the entry: it refreshes the state, then takes one
 * of three paths, the focus layout for a fullscreen scene lesson, a bare black video area for
 * other fullscreen cases, or the page with a main and a side column. Layout functions compute the
 * rectangles, while the drawing helpers share LessonWorkspaceState and append to one action
 * vector. The board and video areas in the state are cleared and set again while drawing, and
 * where there are controls the sheets run last.
 */
#include "velqa-screens/lesson/lesson_workspace.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/lesson/lesson_parts.hpp"
#include "velqa-screens/lesson/workspace_controls.hpp"
#include "velqa-screens/lesson/workspace_sheets.hpp"
#include "velqa-ui/painter.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Color32;
using ui::CornerRadius;
using ui::FontId;
using ui::load_theme_atlases;
using ui::opaque;
using ui::Painter;
using ui::palette_accent_veil_soft;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::TextureId;
using ui::ThemeTextures;
using ui::Ui;
using ui::Vec2;

namespace {

constexpr std::string_view kNoPosition = "Đoạn này chưa có thế cờ";
constexpr Color32 kRedToMove = opaque(190, 55, 46);

Rect centred_in_column(float left, float right, float top, float width, float height) {
    const float x = (left + right - width) / 2.0f;
    return Rect::from_min_size({x, top}, {width, height});
}

float rate_of(const LessonWorkspaceState& s) { return s.playback_rate == 0.0f ? 1.0f : s.playback_rate; }

void paint_card(Painter& p, Rect r) {
    p.rect(r, CornerRadius::same(12), kWorkspaceCard.pick(), {1.0f, palette_accent_veil_soft()});
}

void paint_frame(Painter& p, Rect r) { p.rect_stroke(r, CornerRadius::same(12), {1.0f, palette_accent_veil_soft()}); }

const std::string& shown_title(const LessonWorkspaceView& v) { return v.section_title ? *v.section_title : v.title; }

// The back control: a 40 x 44 area with the back arrow (icon cell 4) at its centre.
Response back_button(Ui& ui, TextureId atlas, Vec2 at) {
    // The area is registered whether or not there is an icon texture (id 0 means none), so the
    // control still answers clicks when no arrow is drawn.
    const Rect r = Rect::from_min_size(at, {40.0f, 44.0f});
    const Response resp = ui.interact(r, ui.id_of("Quay lại"), Sense::clicks(), "Quay lại");
    if (atlas != 0)
        ui.painter().image(atlas, Rect::from_center_size(r.center(), {22.0f, 22.0f}), icon_cell_uv(4),
                           kWorkspaceText.pick());
    return resp;
}

void paint_title(Painter& p, Rect box, std::string_view title, float size, Color32 colour) {
    p.with_clip_rect(box).text({box.min.x, box.center().y}, Align2::left_center(), title, FontId{size}, colour);
}

void finish_with_sheets(LessonWorkspaceState& state, Ui& ui, const LessonWorkspaceView& view, bool sheet_was_open,
                        std::vector<LessonPlayerAction>& actions) {
    // `sheet_was_open` was read before this frame's buttons ran, so a sheet opened by one of them
    // can be told from one that was already up. The video check comes after the call and so
    // follows the state that the sheets leave behind.
    lesson_workspace_sheets(state, ui.ctx(), view, sheet_was_open, actions);
    // The native video view would cover a sheet: it is hidden while one is open.
    if (state.any_sheet_open()) state.video_area.reset();
}

void focus_layout(LessonWorkspaceState& state, Ui& ui, TextureId atlas, const LessonWorkspaceView& view, Rect screen,
                  float aspect, bool sheet_was_open, std::vector<LessonPlayerAction>& actions) {
    const WorkspaceFocusLayout l = workspace_focus_layout(screen);
    const Rect board = focus_board_rect(l.board_space, aspect);
    // Set before the backdrop, which takes the area as an argument. Without a position it stays
    // empty, having been reset at the start of the frame, and a note is painted at the board's
    // centre instead.
    if (view.has_position) state.board_area = board;
    paint_workspace_backdrop(ui, screen, state.board_area, true);
    Painter p = ui.painter();
    if (!view.has_position)
        p.text(board.center(), Align2::center_center(), kNoPosition, FontId{14.0f}, kWorkspaceMuted.pick());
    if (back_button(ui, atlas, l.panel.min).clicked) state.fullscreen = false;
    const Rect title_box = Rect::from_min_size({l.panel.min.x + 48.0f, l.panel.min.y},
                                               {std::max(l.panel.width() - 48.0f, 1.0f), 44.0f});
    paint_title(p, title_box, shown_title(view), 15.0f, kWorkspaceText.pick());
    if (l.narrow) {
        // The bar takes the lowest 104 of the panel, which begins where workspace_focus_layout
        // ends the board space. The parts and practice panels are not drawn in this form.
        const Rect bar{{l.panel.min.x, l.panel.max.y - 104.0f}, l.panel.max};
        lesson_playback_bar(state, ui, atlas, view, bar, actions);
    } else {
        const Rect bar = Rect::from_min_size({l.panel.min.x, l.panel.min.y + 56.0f}, {l.panel.width(), 112.0f});
        const float bottom = lesson_playback_bar(state, ui, atlas, view, bar, actions);
        // The list starts 8 below the bar and gives up 112: that gap, another 8 under the list,
        // and the 96 of the compact practice panel (44, a gap of 8, 44). The minimum of 40 takes
        // over when less is left.
        const float parts_h = std::max(l.panel.max.y - bottom - 112.0f, 40.0f);
        lesson_parts_panel(state, ui, view, Rect::from_min_size({l.panel.min.x, bottom + 8.0f}, {l.panel.width(), parts_h}),
                           true, actions);
        lesson_practice_panel(state, ui, atlas, Rect{{l.panel.min.x, l.panel.max.y - 96.0f}, l.panel.max}, true, true,
                              actions);
    }
    finish_with_sheets(state, ui, view, sheet_was_open, actions);
}

void practice_column(LessonWorkspaceState& state, Ui& ui, TextureId atlas, const LessonWorkspaceView& view,
                     const WorkspacePageLayout& l, Rect slot, std::vector<LessonPlayerAction>& actions) {
    using Kind = LessonPlayerAction::Kind;
    const float L = l.left, CT = l.content_top, MR = l.main_right, MW = l.main_width;
    Painter p = ui.painter();
    p.text({L + 8.0f, CT + 20.0f}, Align2::left_center(), "Bàn cờ tương tác", heading_font(20.0f),
           kWorkspaceText.pick());
    if (pill_button_clicked(ui, atlas, Rect::from_min_size({MR - 110.0f, CT}, {110.0f, 36.0f}), "Giao diện",
                            kNoIconCell, false))
        state.appearance_sheet_open = true;
    const std::size_t c = current_move_number(view.moves), n = view.moves.size();
    // Above 650 the counters share the heading's row; in a narrower column they move 18 down,
    // still above the slot, which starts 48 below the content top.
    const bool wide = MW > 650.0f;
    const float line_y = wide ? CT + 20.0f : CT + 38.0f;
    p.text({wide ? MR - 390.0f : L + 8.0f, line_y}, Align2::left_center(), fmt::format("Nước {} / {}", c, n),
           FontId{14.0f}, kWorkspaceText.pick());
    p.text({wide ? MR - 210.0f : MR - 78.0f, line_y}, Align2::left_center(),
           view.red_to_move ? "● Đỏ đi" : "● Đen đi", FontId{14.0f},
           view.red_to_move ? kRedToMove : kWorkspaceText.pick());
    if (!view.has_position) {
        paint_card(p, slot);
        p.text(slot.center(), Align2::center_center(), kNoPosition, FontId{16.0f}, kWorkspaceMuted.pick());
    }

    const MoveNavigation nav = move_navigation(view.moves, c);
    const float nav_top = slot.max.y + 8.0f;
    const float bw = std::max((slot.width() - 18.0f) / 4.0f, 1.0f);
    auto nav_button = [&](int i, std::string_view label, std::uint8_t icon, std::optional<std::uint64_t> target) {
        const Rect r = Rect::from_min_size({slot.min.x + float(i) * (bw + 6.0f), nav_top}, {bw, 40.0f});
        if (workspace_pill_button(ui, atlas, r, label, icon, false, target.has_value()).clicked && target)
            actions.push_back({Kind::Seek, std::size_t(*target)});
    };
    nav_button(0, "Đầu", 21, nav.first);
    nav_button(1, "Trước", 4, nav.previous);
    nav_button(2, "Sau", 5, nav.next);
    nav_button(3, "Cuối", 22, nav.last);

    const float row_top = nav_top + 40.0f + 6.0f, row_mid = row_top + 18.0f;
    ui.painter().text({slot.min.x + 8.0f, row_mid}, Align2::left_center(), "Tiến trình nước đi", FontId{12.0f},
                      kWorkspaceText.pick());
    std::uint64_t value = c;
    const Rect slider = Rect::from_min_size({slot.min.x + 140.0f, row_top}, {std::max(slot.width() - 156.0f, 1.0f), 36.0f});
    if (seek_slider(ui, slider, value, n, "Tiến trình nước đi")) {
        // The slider counts moves, not milliseconds: 0 is the point before the first move and maps
        // to time 0, while 5 maps to `moves[4]`. The bounds test also covers an empty list, where
        // the target can only be 0.
        const std::uint64_t target = value >= 1 && value - 1 < n ? view.moves[std::size_t(value - 1)].time_ms : 0;
        actions.push_back({Kind::Seek, std::size_t(target)});
    }
}

void practice_side(LessonWorkspaceState& state, Ui& ui, TextureId atlas, const LessonWorkspaceView& view,
                   const WorkspacePageLayout& l, std::vector<LessonPlayerAction>& actions) {
    using Kind = LessonPlayerAction::Kind;
    const Rect panel = l.side_panel();
    const float CT = l.content_top, x = l.main_right + 32.0f, CH = l.content_height;
    Painter p = ui.painter();
    const Rect upper{panel.min, {panel.max.x, CT + 180.0f}};
    const Rect lower{{panel.min.x, CT + 196.0f}, panel.max};
    paint_card(p, upper);
    paint_card(p, lower);
    p.text({x, CT + 32.0f}, Align2::left_center(), "Vị trí bài giảng", heading_font(20.0f), kWorkspaceText.pick());
    p.text({x, CT + 68.0f}, Align2::left_center(),
           lesson_clock_text(view.position_ms) + " / " + lesson_clock_text(view.duration_ms), FontId{19.0f},
           kWorkspaceText.pick());
    const std::string_view status = view.scene_lesson ? (view.playing ? "Bài giảng đang phát" : "Bài giảng đang tạm dừng")
                                                      : (view.playing ? "Video đang phát" : "Video đang tạm dừng");
    p.text({x, CT + 98.0f}, Align2::left_center(), status, FontId{14.0f}, kWorkspaceMuted.pick());
    const float inner_w = std::max(panel.max.x - 16.0f - x, 1.0f);
    if (pill_button_clicked(ui, atlas, Rect::from_min_size({x, CT + 122.0f}, {inner_w, 40.0f}), "Trở lại bài giảng",
                            kNoIconCell, view.scene_lesson)) {
        state.tab = WorkspaceTab::Lecture;
        // Only a scene lesson gets a playback action along with the tab change; for a video lesson
        // the tab alone changes.
        if (view.scene_lesson) actions.push_back({Kind::Playback, 0, true, rate_of(state)});
    }
    // 402 is made of the 212 above the list, a gap of 18, the practice panel's 156 and its bottom
    // margin of 16. In a low window the list keeps a height of 70.
    lesson_parts_panel(state, ui, view, Rect::from_min_size({x, CT + 212.0f}, {inner_w, std::max(CH - 402.0f, 70.0f)}),
                       false, actions);
    lesson_practice_panel(state, ui, atlas, Rect::from_min_size({x, panel.max.y - 16.0f - 156.0f}, {inner_w, 156.0f}),
                          false, false, actions);
}

void lecture_side(LessonWorkspaceState& state, Ui& ui, TextureId atlas, const LessonWorkspaceView& view,
                  const WorkspacePageLayout& l, std::vector<LessonPlayerAction>& actions) {
    const Rect panel = l.side_panel();
    const float CT = l.content_top, x = l.main_right + 32.0f, CH = l.content_height;
    Painter p = ui.painter();
    paint_card(p, panel);
    const float inner_w = std::max(panel.max.x - 16.0f - x, 1.0f);
    lesson_parts_panel(state, ui, view, Rect::from_min_size({x, CT + 16.0f}, {inner_w, std::max(CH - 206.0f, 70.0f)}),
                       false, actions);
    // For a scene lesson the primary button switches to the practice tab of this screen; for a
    // video lesson it asks for Kind::Practice instead and is enabled only with a position.
    lesson_practice_panel(state, ui, atlas, Rect::from_min_size({x, panel.max.y - 16.0f - 156.0f}, {inner_w, 156.0f}),
                          false, view.scene_lesson, actions);
}

}  // namespace

// A video lesson adds 52 at the top for the tab row, 40 high with 12 of space below. On a 1280 x
// 800 screen at the origin, a scene lesson gets a side panel of 0.28 * 1248 = 349.44, a main
// column from 16 to 898.56, and content that starts at 72 and is 712 high; a video lesson gets 124
// and 660. The main column's width and the content height stay at 1 or more on tiny windows.
WorkspacePageLayout workspace_page_layout(Rect screen, bool scene_lesson) {
    WorkspacePageLayout l;
    const float w = screen.width();
    const float iw = w - 32.0f;
    l.left = screen.min.x + 16.0f;
    l.content_top = screen.min.y + 72.0f + (scene_lesson ? 0.0f : 52.0f);
    l.panel_width = std::clamp(0.28f * iw, 270.0f, 400.0f);
    l.main_right = l.left + std::max(iw - l.panel_width - 16.0f, 1.0f);
    l.content_height = std::max(screen.max.y - l.content_top - 16.0f, 1.0f);
    l.main_width = l.main_right - l.left;
    return l;
}

// `aspect` is height over width and must be above zero. The board takes the smaller of the free
// height and the height that the column's width allows: with a content height of 712, a column of
// 882.56 and an aspect of 1.13, that is min(608, 997.3) = 608 high and about 538 wide.
Rect lecture_board_rect(const WorkspacePageLayout& l, float aspect) {
    const float bh = std::max(std::min(std::max(l.content_height - 104.0f, 120.0f), aspect * l.main_width), 1.0f);
    const float bw = std::max(bh / aspect, 1.0f);
    return centred_in_column(l.left, l.main_right, l.content_top + 8.0f, bw, bh);
}

// 148 covers the 48 of headings above the slot, the navigation row and slider that end 90 below
// it, and 10 to spare. The width bound leaves at least 12 free on either side in a column of
// normal size.
Rect practice_slot_rect(const WorkspacePageLayout& l, float aspect) {
    const float bh =
        std::max(std::min(std::max(l.content_height - 148.0f, 1.0f), aspect * (l.main_width - 24.0f)), 1.0f);
    const float bw = std::max(bh / aspect, 1.0f);
    return centred_in_column(l.left, l.main_right, l.content_top + 48.0f, bw, bh);
}

Rect lecture_video_rect(const WorkspacePageLayout& l) {
    // The width is settled first, bounded by the column and by the free height at 16:9. With a
    // content height of 660, 520 * 16 / 9 is about 924, so a column of 882.56 decides and the
    // video is 496.44 high.
    const float vw = std::max(std::min(l.main_width, (l.content_height - 140.0f) * 16.0f / 9.0f), 1.0f);
    const float vh = std::max(vw * 9.0f / 16.0f, 1.0f);
    return centred_in_column(l.left, l.main_right, l.content_top + 40.0f, vw, vh);
}

WorkspaceFocusLayout workspace_focus_layout(Rect screen) {
    const float x0 = screen.min.x, y0 = screen.min.y, w = screen.width(), h = screen.height();
    WorkspaceFocusLayout l;
    // 900 x 800 is narrow, 1000 x 800 is not, as the limit there is 960. In the narrow form the
    // panel spans nearly the whole screen and overlaps the board space; focus_layout uses only its
    // top strip and its bottom bar.
    l.narrow = w <= 1.2f * h;
    if (l.narrow) {
        l.board_space = Rect::from_min_size({x0 + 4.0f, y0 + 60.0f}, {std::max(w - 8.0f, 1.0f), std::max(h - 172.0f, 1.0f)});
        l.panel = Rect::from_min_size({x0 + 8.0f, y0 + 8.0f}, {std::max(w - 16.0f, 1.0f), std::max(h - 16.0f, 1.0f)});
    } else {
        const float p = std::clamp(0.34f * w, 280.0f, 420.0f);
        l.panel = {{screen.max.x - p - 8.0f, y0 + 8.0f}, {screen.max.x - 8.0f, y0 + 8.0f + std::max(h - 16.0f, 1.0f)}};
        l.board_space =
            Rect::from_min_size({x0 + 8.0f, y0 + 8.0f}, {std::max(w - p - 24.0f, 1.0f), std::max(h - 16.0f, 1.0f)});
    }
    return l;
}

Rect focus_board_rect(Rect space, float aspect) {
    const float bh = std::max(std::min(space.height(), aspect * space.width()), 1.0f);
    return Rect::from_center_size(space.center(), {bh / aspect, bh});
}

// Counts from 1; 0 means that no entry is marked current. If several are, the first wins.
std::size_t current_move_number(const std::vector<LessonMoveItem>& moves) {
    for (std::size_t i = 0; i < moves.size(); ++i)
        if (moves[i].current) return i + 1;
    return 0;
}

// `c` must be at most `moves.size()`, as current_move_number gives it, since `moves[c - 2]` is
// read unchecked. Because `c` counts from 1, `moves[c]` is the move after the current one: with c
// = 3 of 5, previous is `moves[1]` and next is `moves[3]`. On the first move previous is time 0,
// and on the last one next is not assigned.
MoveNavigation move_navigation(const std::vector<LessonMoveItem>& moves, std::size_t c) {
    MoveNavigation nav;
    const std::size_t n = moves.size();
    nav.previous = c >= 2 ? moves[c - 2].time_ms : 0;
    if (c < n) nav.next = moves[c].time_ms;
    if (n > 0) nav.last = moves.back().time_ms;
    return nav;
}

std::vector<LessonPlayerAction> lesson_workspace_screen(LessonWorkspaceState& state, Ui& ui, ThemeTextures& atlas,
                                                        const LessonWorkspaceView& view, Rect screen, float aspect) {
    using Kind = LessonPlayerAction::Kind;
    load_theme_atlases(atlas, ui.ctx());
    const TextureId icons = atlas.icons ? atlas.icons.id() : TextureId{0};
    // Another lesson replaces the whole state, so the tab, an open sheet or a remembered back
    // press does not carry over.
    if (state.lesson_key != view.lesson_key) {
        LessonWorkspaceState fresh;
        fresh.lesson_key = view.lesson_key;
        state = std::move(fresh);
    }
    if (state.playback_rate == 0.0f) state.playback_rate = 1.0f;
    const bool sheet_was_open = state.any_sheet_open();
    std::vector<LessonPlayerAction> actions;
    state.board_area.reset();
    state.video_area.reset();
    state.has_position = view.has_position;
    // Written as a negation so that NaN falls back too; the layout functions divide by this value.
    if (!(aspect > 0.0f)) aspect = 1.13f;

    if (view.scene_lesson && state.tab == WorkspaceTab::Lecture && state.fullscreen) {
        focus_layout(state, ui, icons, view, screen, aspect, sheet_was_open, actions);
        return actions;
    }

    const WorkspacePageLayout l = workspace_page_layout(screen, view.scene_lesson);
    // Read once, before the buttons run: a tab change made further down shows from the next frame,
    // and this frame keeps to the areas computed here.
    const bool practice = state.tab == WorkspaceTab::Practice;
    std::optional<Rect> board;
    if (!practice && view.scene_lesson && !state.fullscreen) {
        board = lecture_board_rect(l, aspect);
        if (view.has_position) state.board_area = board;
    }
    if (practice && !state.fullscreen) {
        state.practice_slot = practice_slot_rect(l, aspect);
        if (view.has_position) state.board_area = state.practice_slot;
    }
    paint_workspace_backdrop(ui, screen, state.board_area, view.scene_lesson);
    // Leaves before the controls run, so `actions` is still empty here. The dereferences of
    // `board` and `practice_slot` below rely on this return, as both are filled only outside
    // fullscreen.
    if (state.fullscreen) {
        state.video_area = screen;
        ui.painter().rect_filled(screen, {}, opaque(0, 0, 0));
        return {};
    }

    const float x0 = screen.min.x, y0 = screen.min.y, x1 = screen.max.x;
    const float L = l.left, CT = l.content_top, MW = l.main_width;
    // A playing video runs on between the press and the frame that takes the release: the
    // lesson is left where it stood on screen at the press, the frame before the one taking it.
    const Response back = back_button(ui, icons, {L, y0 + 8.0f});
    if (back.pressed && !state.back_pressed_at_ms)
        state.back_pressed_at_ms = state.shown_position_ms.value_or(view.position_ms);
    if (back.clicked)
        actions.push_back({Kind::Back, std::size_t(state.back_pressed_at_ms.value_or(
                                           state.shown_position_ms.value_or(view.position_ms)))});
    // Cleared only after the click was handled, because the frame that takes the release still
    // needs the remembered time. The shown position is stored last, so the press above reads the
    // previous frame's value: if 41900 was on screen and the position is 42100 when the press
    // arrives, the action carries 41900.
    if (!back.pressed) state.back_pressed_at_ms.reset();
    state.shown_position_ms = view.position_ms;
    {
        Painter p = ui.painter();
        p.text({x0 + 68.0f, y0 + 28.0f}, Align2::left_center(), "Bài học", heading_font(30.0f), kWorkspaceText.pick());
        p.text({x1 - 16.0f, y0 + 28.0f}, Align2::right_center(), "TARSU", heading_font(24.0f), kWorkspaceText.pick());
        const Rect title_box =
            Rect::from_min_size({x0 + 226.0f, y0 + 12.0f}, {std::max(screen.width() - 32.0f - 400.0f, 1.0f), 28.0f});
        paint_title(p, title_box, shown_title(view), 17.0f, kWorkspaceMuted.pick());
    }
    if (!view.scene_lesson) {
        auto tab = [&](float x, std::string_view label, WorkspaceTab value) {
            const Rect r = Rect::from_min_size({x, y0 + 72.0f}, {175.0f, 40.0f});
            if (pill_button_clicked(ui, icons, r, label, kNoIconCell, state.tab == value) && state.tab != value) {
                state.tab = value;
                // The rest of this frame still draws the old tab, so another one is requested to
                // show the new tab.
                ui.ctx().request_repaint();
                if (value == WorkspaceTab::Practice) actions.push_back({Kind::Playback, 0, false, rate_of(state)});
            }
        };
        tab(L, "Bài giảng", WorkspaceTab::Lecture);
        tab(L + 175.0f, "Thực hành", WorkspaceTab::Practice);
        ui.painter().text({x0 + 390.0f, y0 + 92.0f}, Align2::left_center(), "Giữ nguyên vị trí khi chuyển tab",
                          FontId{13.0f}, kWorkspaceMuted.pick());
    }

    if (!practice) {
        float bottom = CT;
        if (view.scene_lesson) {
            if (!view.has_position)
                ui.painter().text(board->center(), Align2::center_center(), kNoPosition, FontId{14.0f},
                                  kWorkspaceMuted.pick());
            bottom = board->max.y;
        } else {
            const Rect video = lecture_video_rect(l);
            state.video_area = video;
            Painter p = ui.painter();
            p.rect_filled(video, CornerRadius::same(8), opaque(0, 0, 0));
            p.text({L + 8.0f, CT + 18.0f}, Align2::left_center(), "Bài giảng", heading_font(20.0f),
                   kWorkspaceText.pick());
            bottom = video.max.y;
        }
        lesson_playback_bar(state, ui, icons, view,
                            Rect::from_min_size({L + 6.0f, bottom + 8.0f}, {std::max(MW - 12.0f, 1.0f), 104.0f}),
                            actions);
    } else {
        practice_column(state, ui, icons, view, l, *state.practice_slot, actions);
    }

    {
        Painter p = ui.painter();
        paint_frame(p, l.main_column());
    }
    if (!practice)
        lecture_side(state, ui, icons, view, l, actions);
    else
        practice_side(state, ui, icons, view, l, actions);
    finish_with_sheets(state, ui, view, sheet_was_open, actions);
    return actions;
}

}  // namespace velqa::screens
