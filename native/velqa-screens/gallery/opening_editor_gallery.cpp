#include "velqa-screens/gallery/opening_editor_gallery.hpp"

#include <filesystem>
#include <map>
#include <vector>

#include "velqa-screens/opening/opening_editor.hpp"
#include "velqa-screens/opening/opening_graph.hpp"
#include "velqa-screens/opening/openingui_chrome.hpp"

namespace velqa::screens {

using ui::Align2;
using ui::Context;
using ui::FontId;
using ui::opaque;
using ui::Painter;
using ui::Rect;
using ui::Ui;
using ui::Vec2;

namespace {

struct GalleryTree {
    std::uint64_t next = 0;
    record::RecordNode move(std::string san, std::string uci, std::vector<record::RecordNode> children = {}) {
        record::RecordNode n;
        n.id = record::node_id_from_number(++next);
        n.move_san = std::move(san);
        n.move_uci = std::move(uci);
        n.children = std::move(children);
        return n;
    }
};

// A central cannon with three answers, one of them branching again; a second first move.
record::RecordNode gallery_tree() {
    GalleryTree t;
    record::RecordNode root;
    root.children = {
        t.move("Pháo 2 bình 5", "h2e2",
               {t.move("Mã 8 tiến 7", "h9g7", {t.move("Mã 2 tiến 3", "h0g2"), t.move("Xe 1 tiến 1", "i0i1")}),
                t.move("Pháo 8 bình 5", "h7e7", {t.move("Mã 2 tiến 3", "h0g2")}), t.move("Tốt 3 tiến 1", "c6c5")}),
        t.move("Tượng 3 tiến 5", "c0e2", {t.move("Pháo 2 bình 4", "h7d7")}),
    };
    return root;
}

// A new tree (never written: the gallery applies no save) grown by moves and a second branch,
// with its current node one move deep.
app::OpeningWorkspace gallery_workspace() {
    app::OpeningWorkspace ws;
    const std::filesystem::path nowhere = "/nonexistent/opening-trees.json";
    (void)app::apply_opening_tree_command(ws, app::NewTree{}, nowhere);
    for (const char* m : {"h2e2", "h9g7", "h0g2"}) (void)app::apply_opening_tree_command(ws, app::PlayMove{m}, nowhere);
    ws.open->current = ws.open->record.root.children.at(0).id;
    for (const char* m : {"b9c7", "i9h9"}) {
        (void)app::apply_opening_tree_command(ws, app::PlayMove{m}, nowhere);
        ws.open->current = ws.open->record.root.children.at(0).id;
    }
    ws.open->record.meta.title = "Pháo đầu đối Bình phong mã";
    app::OpeningTree kept;
    kept.id = "thuan-phao";
    kept.description = "Thuận pháo";
    ws.catalog.trees.push_back(kept);
    return ws;
}

// The editor at the gallery's size: "opening-editor" (board and graph), "-expanded" (the
// graph over the page), "-note" (a note typed and unsaved), "-leave" (the leave question).
bool editor_gallery(Context& ctx, std::string_view name) {
    static std::map<std::string, OpeningScreenState, std::less<>> states;
    static const app::OpeningWorkspace ws = gallery_workspace();
    OpeningScreenState& s = states[std::string(name)];
    s.tree_expanded = name.ends_with("-expanded");
    if (name.ends_with("-leave")) s.leave_editor_dialog_open = true;
    if (name.ends_with("-delete")) {
        s.delete_dialog_open = true;
        s.delete_target = ws.open->current;
    }
    ctx.central_panel([&](Ui& ui) {
        if (name.ends_with("-note") && s.edits_valid) s.note_edit = "Bình phong mã: thế trận vững.";
        (void)opening_trainer_screen(ui, s, ws, false);
    });
    return true;
}

}  // namespace

bool draw_opening_editor_gallery(Context& ctx, std::string_view name) {
    if (name.starts_with("opening-editor")) return editor_gallery(ctx, name);
    if (name != "opening-graph" && name != "opening-graph-search") return false;
    static const record::RecordNode tree = gallery_tree();
    static OpeningScreenState state;
    state.graph_search = name == "opening-graph-search" ? "pháo" : "";
    std::vector<app::OpeningTreeCommand> commands;
    const Vec2 screen = ctx.screen_size();
    ctx.central_panel([&](Ui& ui) {
        Painter p = ui.painter();
        const Rect panel{{24, 24}, {screen.x - 24, screen.y - 24}};
        paint_trainer_panel(p, panel);
        p.text({panel.min.x + 16, panel.min.y + 24}, Align2::left_center(), "Sơ đồ nhánh", FontId{20.0f},
               opaque(240, 233, 217));
        const Rect graph{{panel.min.x + 10, panel.min.y + 88}, {panel.max.x - 10, panel.max.y - 10}};
        // The current node: "Mã 8 tiến 7", a fork of two answers.
        show_opening_graph(state, ui, graph, tree, tree.children[0].children[0].id, true, commands);
    });
    return true;
}

}  // namespace velqa::screens
