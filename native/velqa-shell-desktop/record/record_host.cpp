// The record and lesson host: the lesson workspace, the full record screen, or the video
// layout with the record panel on the right; the node information cache, the player's
// placement, the arrow keys and the start-position dialog.
#include <imgui.h>

#include <algorithm>

#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/lesson/content_watermark.hpp"
#include "velqa-screens/record/record_info.hpp"
#include "velqa-screens/record/record_screen.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/lesson/scene_pictures.hpp"
#include "velqa-shell-desktop/record/record_edit.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/modal_dialog.hpp"

namespace velqa::shell {
namespace {

using screens::KifuAction;
using screens::KifuKind;
using ui::Rect;

constexpr ui::Color32 kVideoBackdrop = ui::opaque(14, 26, 22);

// The false turns key repeat off, so a held arrow key steps once and not on every frame.
bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

// True for the kinds that reorder_record_actions moves to the front: those that carry typed-in
// content, as against those that step through the tree.
bool edits_lead(KifuKind k) {
    return k == KifuKind::Annotate || k == KifuKind::Title || k == KifuKind::Tags || k == KifuKind::Info ||
           k == KifuKind::SetFen;
}

// The separator depends on the text built so far, not on the position: "a" and "b" give "a, b", no
// tags give an empty string, and an empty first tag leaves no leading comma.
std::string join_tags(const std::vector<std::string>& tags) {
    std::string out;
    for (const std::string& t : tags) {
        if (!out.empty()) out += ", ";
        out += t;
    }
    return out;
}

// Draws the lesson workspace first, since the screen call is handed ws and the steps after it read
// the board and video areas from there. Scene pictures, watermark and both placements below
// therefore use this frame's areas. The screen hook may be unset; the rest still runs, with no
// actions to pass on.
void workspace_layout(ui::Ui& ui, RootState& root, RecordHostState& rec, ui::ThemeTextures& atlas, Rect area,
                      RootOutputs& out, ScenePictures& pictures) {
    screens::LessonWorkspaceState& ws = *rec.workspace;
    // A scale of 0.5 or less, zero included, counts as not set and falls back to 1.13.
    const float aspect = rec.workspace_scale > 0.5f ? rec.workspace_scale : 1.13f;
    std::vector<screens::LessonPlayerAction> actions;
    if (root.screens.lesson_workspace_screen)
        actions = root.screens.lesson_workspace_screen(ws, ui, atlas, rec.lesson_view, area, aspect);
    // A scene lesson's layers over its lecture board (page or focus layout), within the main
    // column; the sheets stay above them.
    upload_scene_pictures(ui.ctx(), pictures);
    if (rec.lesson_view.scene_lesson && ws.tab == screens::WorkspaceTab::Lecture && ws.board_area) {
        const Rect clip = ws.fullscreen ? screens::workspace_focus_layout(area).board_space
                                        : screens::workspace_page_layout(area, true).main_column();
        paint_scene_pictures(ui, pictures, *ws.board_area, clip);
    }
    // Over the board only: the player paints its own watermark over the video.
    if (rec.lesson_view.watermark.shown() && ws.board_area && root.screens.content_watermark_text)
        root.screens.content_watermark_text(ui, *ws.board_area, rec.lesson_view.watermark);
    // Cleared first, so that a frame without a board area, or with an empty window area, leaves no
    // viewport from an earlier frame.
    rec.screen.board_viewport.reset();
    if (ws.board_area && area.width() > 0.0f && area.height() > 0.0f) {
        const Rect& b = *ws.board_area;
        // Stored as fractions of the window area, not pixels. With an area at (0, 100) of 1000 by
        // 800 and a board at (250, 300) of 500 by 400, the origin becomes (0.25, 0.25) and the
        // size (0.5, 0.5).
        rec.screen.board_viewport =
            Rect::from_min_size({(b.min.x - area.min.x) / area.width(), (b.min.y - area.min.y) / area.height()},
                                {b.width() / area.width(), b.height() / area.height()});
    }
    PlayerFrame& f = root.player_frame;
    std::copy(std::begin(rec.player_request), std::end(rec.player_request), f.request);
    f.request_tail = rec.player_request_tail;
    // Without a video area the player is only marked hidden; origin and size keep their last
    // values, so they mean something only while visible is true.
    f.visible = ws.video_area.has_value();
    if (f.visible && area.width() > 0.0f && area.height() > 0.0f) {
        const Rect& v = *ws.video_area;
        f.origin = {(v.min.x - area.min.x) / area.width(), (v.min.y - area.min.y) / area.height()};
        f.size = {v.width() / area.width(), v.height() / area.height()};
    }
    // Lesson actions travel in the same queue as record actions, wrapped as KifuKind::Lesson with
    // the player's action as payload.
    for (screens::LessonPlayerAction& a : actions) out.record_actions.push_back({KifuKind::Lesson, std::move(a)});
}

// Places the player to the left of the record panel and gathers one frame's actions from four
// sources: keys, panel, information dialog and start-position dialog. They share one list, so that
// they can be put in order before they are queued.
void video_layout(ui::Ui& ui, RootState& root, RecordHostState& rec, Rect area, bool editing, RootOutputs& out) {
    ui::Painter p = ui.painter();
    p.rect_filled(area, {}, kVideoBackdrop);
    const float panel_w = record_panel_width(area.width());
    const Rect panel{{area.max.x - panel_w, area.min.y + rec.panel_height}, area.max};
    p.rect_filled(panel, {}, kVideoBackdrop);
    PlayerFrame& f = root.player_frame;
    f.visible = true;
    if (area.width() > 0.0f && area.height() > 0.0f) {
        f.origin = {0.0f, rec.panel_height / area.height()};
        // The player gets the width the panel leaves: in an area 1000 wide the panel takes 380, so
        // the player's width is 0.62.
        f.size = {(panel.min.x - area.min.x) / area.width(), (area.max.y - panel.min.y) / area.height()};
    }

    std::vector<KifuAction> actions;
    // While a text field has the keyboard, the arrows, Home and End move its cursor and must not
    // also walk the move tree.
    if (!ui.ctx().wants_keyboard_input())
        actions = record_key_actions(key_pressed(ImGuiKey_LeftArrow), key_pressed(ImGuiKey_RightArrow),
                                     key_pressed(ImGuiKey_Home), key_pressed(ImGuiKey_End));
    screens::overlay_window(ui, "record-panel", panel, [&](ui::Ui& child) {
        if (root.screens.record_screen_body)
            root.screens.record_screen_body(child, rec, panel, rec.lesson_video, editing, rec.editing_text, actions);
    });
    if (auto change = screens::record_info_dialog(ui.ctx(), rec.info_form))
        actions.push_back({KifuKind::Info, *change});

    // The text is taken out of the host while the dialog is drawn and put back below unless the
    // body asked to close. The reset is needed because a moved-from optional still counts as
    // holding a value, which would keep the dialog open.
    if (auto text = std::move(rec.pending_start_fen)) {
        rec.pending_start_fen.reset();
        bool close = false;
        constexpr std::string_view kTitle = "Vị trí đầu";
        ui::modal_dialog(ui.ctx(), kTitle, "kifu-fen", false, [&](ui::Ui& body) {
            if (root.screens.start_position_body)
                root.screens.start_position_body(body, kTitle, ui::wide_layout(), *text, actions, close);
        });
        if (!close) rec.pending_start_fen = std::move(*text);
    }
    // Only this frame's own actions are sorted; whatever out already holds stays in front of them.
    if (actions.size() > 1) reorder_record_actions(actions);
    for (KifuAction& a : actions) out.record_actions.push_back(std::move(a));
}

}  // namespace

// The panel takes 45% of the width up to 380: a window 800 wide gives 360, one 1000 wide gives 380
// instead of 450.
float record_panel_width(float window_width) { return std::min(0.45f * window_width, 380.0f); }

// Keys pressed in the same frame each give an action, in the fixed order Prev, Next, First, Last.
// Next carries an index, here 0, while the others have no payload.
std::vector<KifuAction> record_key_actions(bool left, bool right, bool home, bool end) {
    std::vector<KifuAction> out;
    if (left) out.push_back({KifuKind::Prev, std::monostate{}});
    if (right) out.push_back({KifuKind::Next, std::size_t{0}});
    if (home) out.push_back({KifuKind::First, std::monostate{}});
    if (end) out.push_back({KifuKind::Last, std::monostate{}});
    return out;
}

// Puts edits ahead of navigation, so a comment typed in the same frame as a step is raised before
// the current node changes. The partition must be stable to keep the order within both groups:
// Next, Annotate, Prev, Title becomes Annotate, Title, Next, Prev.
void reorder_record_actions(std::vector<KifuAction>& actions) {
    std::stable_partition(actions.begin(), actions.end(), [](const KifuAction& a) { return edits_lead(a.kind); });
}

// While an edit state exists its session is the live record, so it wins over rec.open.
screens::OpenRecord shown_record(const RecordHostState& rec) {
    if (rec.edit) return {rec.edit->session.record, rec.edit->session.current};
    return rec.open;
}

// Both hooks keep their own copy of status and call it anew on each draw; an empty function means
// no text.
void install_record_screens(RootScreens& screens,
                            std::function<std::optional<std::string>(const RecordHostState&)> status) {
    screens.record_screen = [status](ui::Ui& ui, RecordHostState& rec, Rect, bool, bool editing,
                                     const std::optional<std::string>&) -> std::vector<KifuAction> {
        const std::optional<std::string> text = status ? status(rec) : std::nullopt;
        if (!rec.edit) {
            // Without an edit state there is nowhere to keep the screen's fields, so they start
            // afresh on each call and the record is shown as unchanged.
            screens::KifuScreenState scratch;
            return screens::record_screen(scratch, ui, rec.open, editing, false, text);
        }
        return screens::record_screen(rec.edit->ui, ui, shown_record(rec), editing, rec.edit->dirty, text);
    };
    screens.record_screen_body = [status](ui::Ui& ui, RecordHostState& rec, Rect, bool, bool editing,
                                          const std::optional<std::string>&, std::vector<KifuAction>& out) {
        const std::optional<std::string> text = status ? status(rec) : std::nullopt;
        if (!rec.edit) {
            screens::KifuScreenState scratch;
            screens::record_screen_body(ui, scratch, rec.open, editing, false, text, out);
            return;
        }
        screens::record_screen_body(ui, rec.edit->ui, shown_record(rec), editing, rec.edit->dirty, text, out);
    };
}

// Fills the cached comment, title and tag line for the node on show. It runs before each frame is
// drawn, so the key check comes before the tree search and the string copies.
void refresh_node_info(RecordHostState& rec) {
    const record::CanonicalRecord& shown = rec.edit ? rec.edit->session.record : rec.open.record;
    const record::NodeId& current = rec.edit ? rec.edit->session.current : rec.open.current_node;
    const record::RecordNode& root = shown.root;
    const std::size_t nodes = record::count_subtree_nodes(root);
    // The key pairs the current node with the node count less one, so stepping to another node, or
    // adding or removing nodes, refills the cache.
    const std::pair<record::NodeId, std::size_t> key{current, nodes - 1};
    NodeInfoCache& c = rec.node_info;
    if (c.key && *c.key == key) return;
    c.key = key;
    c.marks[0] = 1;
    c.marks[1] = 0;
    // The root is compared directly, then each child's subtree is searched until the first hit;
    // node stays null if the id is nowhere in the tree.
    const record::RecordNode* node = root.id == key.first ? &root : nullptr;
    if (!node)
        for (const record::RecordNode& child : root.children)
            if ((node = record::find_node_by_id(child, key.first))) break;
    // The user's own comment comes before the external one. Only a missing value falls through: an
    // own comment that is present but empty still hides the external one. An unknown node gives an
    // empty string.
    c.comment = node ? node->comment_mine.value_or(node->comment_external.value_or(std::string())) : std::string();
    c.title = shown.meta.title;
    c.tag_line = join_tags(shown.meta.tags);
}

// workspace_layout tests both hooks before calling them, so until this has run the workspace draws
// neither its screen nor the watermark.
void install_lesson_screens(RootScreens& screens) {
    screens.lesson_workspace_screen = screens::lesson_workspace_screen;
    screens.content_watermark_text = screens::content_watermark_text;
}

// Returns the workspace to the lecture tab in its page layout; does nothing when no workspace is
// open.
void lesson_player_shrunk(RecordHostState& rec) {
    if (!rec.workspace) return;
    rec.workspace->tab = screens::WorkspaceTab::Lecture;
    rec.workspace->fullscreen = false;
}

// Draws the open record in one of three forms and only queues the actions raised; none is carried
// out here. Without a record it draws nothing.
void record_host(ui::Ui& ui, App& app, ui::ThemeTextures& atlas, Rect area, RootOutputs& out) {
    RootState& root = root_of(app);
    if (!root.record) return;
    RecordHostState& rec = *root.record;
    const bool compose = rec.edit ? rec.edit->compose : rec.compose;
    // The override turns editing on by itself; otherwise both editing_part and the record's
    // compose mode are needed.
    const bool editing = root.editing_override || (root.editing_part ? compose : false);
    refresh_node_info(rec);
    // A lesson video rules out the workspace even when one exists; after that a positive
    // panel_height picks the full record screen, and zero the video layout.
    if (!rec.lesson_video && rec.workspace) {
        workspace_layout(ui, root, rec, atlas, area, out, app.lesson.pictures);
    } else if (rec.panel_height > 0.0f) {
        if (root.screens.record_screen) {
            std::vector<KifuAction> actions = root.screens.record_screen(ui, rec, area, rec.lesson_video, editing,
                                                                         rec.editing_text);
            for (KifuAction& a : actions) out.record_actions.push_back(std::move(a));
        }
    } else {
        video_layout(ui, root, rec, area, editing, out);
    }
}

}  // namespace velqa::shell
