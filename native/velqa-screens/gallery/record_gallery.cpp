/*
 * Draws the whole record screen, or some of its panels, in one of several prepared situations.
 * draw_record_gallery builds a new KifuScreenState on each call, fills its edit fields, and lets
 * the name choose the flags before full_screen draws it. The sample record and the atlases are
 * static, and the atlases are copied into the state before drawing and back afterwards. Because
 * the rest of the state is new each time, edits and closed dialogs do not carry over to the next
 * frame.
 */
#include "velqa-screens/gallery/record_gallery.hpp"

#include <imgui.h>

#include <algorithm>

#include "velqa-screens/record/record_panels.hpp"
#include "velqa-screens/record/record_screen.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::Context;
using ui::opaque;
using ui::Rect;
using ui::set_wide_layout;
using ui::ThemeTextures;
using ui::Ui;
using ui::Vec2;

namespace {

// The numbers are used for lookup in sample_record, so they must be unique; move_uci just repeats
// the short text.
record::RecordNode node(std::uint64_t id, const char* san, std::vector<record::RecordNode> children = {}) {
    record::RecordNode n;
    n.id = record::node_id_from_number(id);
    n.move_san = san;
    n.move_uci = san;
    n.children = std::move(children);
    return n;
}

OpenRecord sample_record() {
    OpenRecord open;
    open.record.start_fen = std::string(kStandardStartFen);
    open.record.meta.title = "Pháo đầu đối Bình phong mã";
    open.record.meta.red = "Hồ Vinh Hoa";
    open.record.meta.black = "Dương Quan Lân";
    open.record.meta.result = record::GameResult::Draw;
    open.record.root = node(
        1, "",
        {node(2, "C2.5",
              {node(3, "M8+7",
                    {node(4, "M2+3", {node(5, "X9.8", {node(6, "X1.2")})}), node(7, "P8.5", {node(8, "M2+3")})}),
               node(9, "C8.5")}),
         node(10, "P7.1")});
    // Needs the root to be assigned already and to contain node 3, since the result is
    // dereferenced directly.
    record::find_node_by_id_mut(open.record.root, record::node_id_from_number(3))->comment_mine =
        "Bình phong mã: thế giữ vững trung lộ.";
    // The commented node is the current one, and it has two continuations (4 and 7), so a comment
    // and a fork show together.
    open.current_node = record::node_id_from_number(3);
    return open;
}

void full_screen(Context& ctx, KifuScreenState& state, const OpenRecord& open, bool editing, bool dirty,
                 const std::optional<std::string>& status) {
    ctx.central_panel([&](Ui& ui) { (void)record_screen(state, ui, open, editing, dirty, status); });
}

}  // namespace

bool draw_record_gallery(Context& ctx, std::string_view name) {
    // "board-kifu-record-wide" and "kifu-record-wide" draw the same page; only the local view is
    // shortened.
    if (name.starts_with("board-")) name.remove_prefix(6);
    set_wide_layout(true);  // as the program sets it at start: liquid-light keeps the rail's inset
    static const OpenRecord open = sample_record();
    KifuScreenState state;  // fresh each frame, but the atlases stay in a per-gallery slot
    static ThemeTextures textures;
    state.textures = textures;
    // A new state has empty edit fields, so they are filled to agree with the record; the comment
    // below repeats node 3's.
    state.title_edit = open.record.meta.title;
    state.tags_edit = "khai cuộc, pháo đầu";
    state.comment_edit = "Bình phong mã: thế giữ vững trung lộ.";
    state.practice_available = true;
    // Saves whatever atlases the drawing left in the state, which would otherwise be lost with it
    // at the end of the call.
    auto keep = [&] { textures = state.textures; };
    if (name == "kifu-record-wide") {
        full_screen(ctx, state, open, true, true, std::nullopt);
    } else if (name == "kifu-record-view") {
        state.narrow_tab = 1;
        full_screen(ctx, state, open, false, false, std::nullopt);
    } else if (name == "kifu-record-narrow") {
        full_screen(ctx, state, open, true, false, std::string("Đã lưu vào thư viện"));
    } else if (name == "kifu-record-setup") {
        state.setup = KifuSetupView{{"Thiếu Tướng Đen", "Tướng hai bên đối mặt"}, 17, false, true, false, false};
        full_screen(ctx, state, open, true, true, std::nullopt);
    } else if (name == "kifu-record-compact") {
        // Nothing here asks for a compact layout; it is left to the size of the context.
        full_screen(ctx, state, open, false, false, std::nullopt);
    } else if (name == "kifu-record-confirm-delete") {
        // Set on the new state in every call, so the question stays open whatever is clicked. The
        // next two cases work the same way.
        state.confirm_delete_branch = true;
        full_screen(ctx, state, open, true, true, std::nullopt);
    } else if (name == "kifu-record-confirm-setup") {
        state.confirm_new_setup = true;
        full_screen(ctx, state, open, true, true, std::nullopt);
    } else if (name == "kifu-record-confirm-leave") {
        state.confirm_leave = true;
        full_screen(ctx, state, open, true, true, std::nullopt);
    } else if (name == "kifu-record-noatlas") {
        // The panels alone with no icon atlas: the layout stays, no icon is drawn.
        const Vec2 s = ctx.screen_size();
        // Three panels and four gaps of 16: a width of 1024 gives (1024 - 64) / 3 = 320 each.
        // Below 664 the minimum of 200 applies and the last panel runs past the right edge.
        const float w = std::max((s.x - 64.0f) / 3.0f, 200.0f);
        ctx.central_panel([&](Ui& ui) {
            std::vector<KifuAction> actions;
            // Works on a copy, so clearing the textures leaves the state and the static atlases
            // untouched.
            KifuScreenState bare = state;
            bare.textures = ThemeTextures{};
            move_tree_panel(ui, bare, {{16, 16}, {16 + w, s.y - 16}}, open, true, actions);
            record_info_panel(ui, bare, {{32 + w, 16}, {32 + 2 * w, s.y - 16}}, open, false, actions);
            // Set after the first two panels are drawn, so only setup_panel sees this setup.
            bare.setup = KifuSetupView{{"Thiếu Tướng Đen"}, 0, true, false, false, true};
            setup_panel(ui, bare, {{48 + 2 * w, 16}, {48 + 3 * w, s.y - 16}}, actions);
        });
        return true;
    } else if (name == "kifu-record-sheet") {
        const Vec2 s = ctx.screen_size();
        // Takes 45 percent of the width up to 380: 800 gives 360, and from about 845 the limit
        // holds.
        const float pw = std::min(0.45f * s.x, 380.0f);
        ctx.central_panel([&](Ui& ui) {
            const Rect sheet{{s.x - pw, 0}, s};
            ui.painter().rect_filled(sheet, {}, opaque(14, 26, 22));
            ImGui::SetCursorScreenPos({sheet.min.x + 12, sheet.min.y + 12});
            ImGui::BeginChild("gallery-sheet", {pw - 24, s.y - 24}, false, ImGuiWindowFlags_NoBackground);
            // Made between BeginChild and EndChild so that the body is laid out in the child
            // window, 12 points inside the sheet.
            Ui body(ui.ctx());
            std::vector<KifuAction> actions;
            record_screen_body(body, state, open, true, true, std::string("Đã dán thế cờ từ FEN."), actions);
            ImGui::EndChild();
        });
        return true;
    } else {
        return false;
    }
    // Reached by the cases drawn through full_screen; the two that lay out their own panel return
    // earlier.
    keep();
    return true;
}

}  // namespace velqa::screens
