/*
 * Runs the opening editor's screen frame by frame with made-up pointer input and checks the
 * commands it returns and the state it leaves behind. EditorFrames holds the workspace, the screen
 * state and the frame driver; its click finds a widget by label, presses and releases it, and
 * returns the commands of those frames. The commands are collected but not applied to the
 * workspace, so a test that needs a changed tree or an engine answer changes the workspace itself.
 * Widgets are found by their Vietnamese labels, so rewording a label on the screen breaks the
 * tests that name it. Some tests skip the drawing and call the helper functions on a plain state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ui_test_support.hpp"
#include "velqa-screens/opening/opening_editor.hpp"
#include "velqa-screens/opening/opening_graph.hpp"
#include "velqa-screens/opening/opening_screen.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::screens {

using ui::InputEvent;
using ui::LabelledWidget;
using ui::PointerButton;
using ui::Rect;
using ui::set_ui_theme;
using ui::set_wide_layout;
using ui::Ui;
using ui::ui_theme;
using ui::Vec2;
using ui::wide_layout;
using ui::testing::Frames;

namespace {

using ui::testing::Frames;

// Sets the process-wide theme and layout flag for one test and puts them back at its end. The
// member initialisers read the old values before the constructor's body overwrites them. Two
// guards in one scope nest correctly, since the later one is destroyed first and restores what the
// earlier one had set.
struct EditorThemeGuard {
    std::uint8_t saved = ui_theme();
    bool wide = wide_layout();
    explicit EditorThemeGuard(std::uint8_t t) {
        set_ui_theme(t);
        set_wide_layout(false);  // no navigation rail
    }
    ~EditorThemeGuard() {
        set_ui_theme(saved);
        set_wide_layout(wide);
    }
};

std::filesystem::path editor_store_path() {
    // The process id keeps test processes that run at the same time from writing the same file;
    // tests within one process share it.
    return std::filesystem::temp_directory_path() / ("editor-test-" + std::to_string(::getpid()) + ".json");
}

// A new tree with two first moves (h2e2, then b2e2 as a second branch) and the root current.
app::OpeningWorkspace editor_workspace() {
    app::OpeningWorkspace ws;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot stand
    // in a function that returns one.
    EXPECT_TRUE(app::apply_opening_tree_command(ws, app::NewTree{}, editor_store_path()));
    for (const char* m : {"h2e2", "b2e2"}) {
        EXPECT_TRUE(app::apply_opening_tree_command(ws, app::PlayMove{m}, editor_store_path()));
        // Back to the root after each move; otherwise b2e2 would be played below h2e2 instead of
        // beside it.
        ws.open->current = ws.open->record.root.id;
    }
    return ws;
}

// Reduces commands to their variant indices, in order, so a whole list can be compared at once;
// the payloads are checked separately with std::get.
std::vector<std::size_t> kinds(const OpeningCommands& c) {
    std::vector<std::size_t> out;
    for (const auto& x : c) out.push_back(x.index());
    return out;
}

// Positions of the alternatives in the command variant. Inserting or reordering alternatives there
// shifts them, and these numbers must follow.
constexpr std::size_t kGoToNode = 2, kSetComment = 6, kUndo = 7, kDeleteBranch = 9, kSave = 10, kCloseTrees = 11;
constexpr std::size_t kOpenTree = 1;

struct EditorFrames {
    // Declared first so that the theme is set before the frame driver and the workspace are built,
    // and restored after they are gone.
    EditorThemeGuard theme{0};
    Frames f;
    app::OpeningWorkspace ws = editor_workspace();
    OpeningScreenState s;
    bool busy = false;
    OpeningCommands last, all;

    explicit EditorFrames(Vec2 screen = {1280, 800}) {
        // The size has to be set before the first frame, so that the widgets looked up later were
        // laid out for it. The wide or narrow editor follows from this size, as the guard turns
        // the global wide flag off in both cases.
        f.screen = screen;
        frame();
        frame();
    }
    void frame(std::vector<InputEvent> events = {}) {
        // last is replaced in each frame, while all grows until the next click clears it.
        f.frame([&](Ui& ui) { last = opening_trainer_screen(ui, s, ws, busy); }, std::move(events));
        all.insert(all.end(), last.begin(), last.end());
    }
    const LabelledWidget* widget(std::string_view label) const { return f.ctx.find_widget(label); }
    // Clicks the widget labelled `label`; the commands of the frames of the click.
    OpeningCommands click(std::string_view label, PointerButton button = PointerButton::Primary) {
        const LabelledWidget* w = widget(label);
        EXPECT_NE(w, nullptr) << label;
        // EXPECT_NE does not stop the test, so a missing label ends the click here with an empty
        // list.
        if (!w) return {};
        // The centre is copied before any frame runs, as the widget pointer belongs to the frame
        // already drawn.
        const Vec2 c = w->rect.center();
        // Drops the commands of earlier frames, so the result holds those of the three frames
        // below.
        all.clear();
        // The move comes before the press so that the pointer is already over the widget. The
        // release gets a frame of its own, and a last frame without input collects what the screen
        // does one frame later.
        frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, button, true)});
        frame({InputEvent::pointer_button(c, button, false)});
        frame();
        return all;
    }
};

// A typed note lives in note_edit until a SetComment carries it into the tree. That command has to
// stand in front of the one that moves away or saves, or the note would miss the save or no longer
// belong to the current node.
TEST(ScreensOpeningEditor, TypedNoteCommittedBeforeMovingOrSavingNotUndo) {
    struct Case {
        const char* name;
        std::function<void(EditorFrames&)> act;
        std::vector<std::size_t> want;
    };
    const Case cases[] = {
        {"a next-move chip", [](EditorFrames& e) { (void)e.click(*e.ws.open->record.root.children.at(0).move_san); },
         {kSetComment, kGoToNode}},
        {"Lưu", [](EditorFrames& e) { (void)e.click("Lưu"); }, {kSetComment, kSave}},
        {"Thêm nhánh (a dialog, nothing yet)", [](EditorFrames& e) { (void)e.click("Thêm nhánh"); }, {}},
    };
    for (const Case& c : cases) {
        EditorFrames e;
        // Set after the constructor's frames, which have already loaded the node's own empty note;
        // the edit now differs from what is stored.
        e.s.note_edit = "Khai cuộc chính";
        e.frame();
        c.act(e);
        EXPECT_EQ(kinds(e.all), c.want) << c.name;
        if (!e.all.empty()) {
            EXPECT_EQ(std::get<app::SetComment>(e.all[0]).text, "Khai cuộc chính") << c.name;
        }
    }
    // Undo restores notes of its own: nothing is committed before it.
    EditorFrames e;
    e.s.note_edit = "x";
    OpeningCommands list{app::Undo{}};
    // Works on the list in place: a commit would be put at the front, and here the list must come
    // back with the Undo alone.
    commit_note_before(e.s, e.ws, list);
    EXPECT_EQ(kinds(list), (std::vector<std::size_t>{kUndo}));
    // Before a move played, lines added, a branch deleted, another tree or leaving: committed.
    for (const app::OpeningTreeCommand& c :
         {app::OpeningTreeCommand{app::PlayMove{"h0g2"}}, app::OpeningTreeCommand{app::AddMoves{{"h0g2"}}},
          app::OpeningTreeCommand{app::DeleteBranch{}}, app::OpeningTreeCommand{app::OpenTree{"t"}},
          app::OpeningTreeCommand{app::CloseTrees{}}}) {
        // Each command gets its own copy of the state, so a commit made for one cannot hide the
        // need for it in the next.
        OpeningScreenState s = e.s;
        OpeningCommands l{c};
        commit_note_before(s, e.ws, l);
        EXPECT_EQ(l.front().index(), kSetComment) << c.index();
    }
    // The board's move asks for the same commit.
    EXPECT_TRUE(board_move_note_commit(e.s, e.ws));
    // The node has no comment, so an empty buffer equals what is stored and there is nothing to
    // commit.
    e.s.note_edit.clear();
    EXPECT_FALSE(board_move_note_commit(e.s, e.ws)) << "an unchanged (empty) note";
}

TEST(ScreensOpeningEditor, NoteBuffersBelongToTheirTree) {
    EditorFrames e;
    e.s.note_edit = "ghi chú của cây mới";
    e.frame();
    // Another tree opened with the same current node id: its own (empty) note is loaded.
    app::OpeningTree other;
    other.id = "other";
    other.description = "Cây khác";
    // The same root id in both trees is the point: a buffer remembered by node id alone would take
    // the old text for this tree's note.
    other.record.root.id = e.ws.open->record.root.id;
    e.ws.catalog.trees.push_back(other);
    // Applied straight to the workspace, which bypasses the screen's question about unsaved
    // changes.
    ASSERT_TRUE(app::apply_opening_tree_command(e.ws, app::OpenTree{"other"}, editor_store_path()));
    e.frame();
    EXPECT_EQ(e.s.note_edit, "");
    EXPECT_FALSE(editor_has_unsaved(e.s, e.ws));
}

TEST(ScreensOpeningEditor, ZoomStopsAt300And25) {
    EditorFrames e;
    // More clicks than the range needs, so the last ones press against the limit: the zoom has to
    // stay at exactly 3, and at 0.25 in the loop further down.
    for (int i = 0; i < 12; ++i) (void)e.click("+");
    EXPECT_FLOAT_EQ(e.s.graph_zoom, 3.0f);
    e.frame();
    // The button must still be drawn at the limit, not vanish once it can do no more.
    EXPECT_TRUE(std::any_of(e.f.ctx.last_widgets().begin(), e.f.ctx.last_widgets().end(),
                            [](const LabelledWidget& w) { return w.label == "+"; }));
    for (int i = 0; i < 20; ++i) (void)e.click("−");
    EXPECT_FLOAT_EQ(e.s.graph_zoom, 0.25f);
    (void)e.click("◎");
    // The click's own frames include the refit, so the flag is already cleared when the click
    // returns, and the pan is back at zero.
    EXPECT_FALSE(e.s.graph_recenter) << "consumed by the refit";
    EXPECT_EQ(e.s.graph_pan, (Vec2{}));
}

TEST(ScreensOpeningEditor, PositionCaptionAndPath) {
    const app::OpeningWorkspace ws = editor_workspace();
    const record::RecordNode* root = editor_current_node(ws);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(editor_position_caption(root), "Gốc");
    EXPECT_EQ(editor_path_line(root), "Gốc");
    const record::RecordNode& first = root->children.at(0);
    // The path joins the captions from the root down with arrows; for a first move that is the
    // root's word and then the move's own text.
    EXPECT_EQ(editor_path_line(&first), "Gốc → " + editor_position_caption(&first));
    EXPECT_EQ(editor_position_caption(&first), *first.move_san);
}

TEST(ScreensOpeningEditor, EachLayoutsControls) {
    struct Case {
        const char* name;
        Vec2 screen;
        bool expanded;
        std::vector<std::string> shown, hidden;
    };
    const Case cases[] = {
        {"wide", {1280, 800}, false, {"Thêm nhánh", "Gợi ý engine", "Kỳ phổ thiết bị", "+", "Điều hướng cây", "Lưu", "Luyện tập"},
         {"Ẩn mũi tên", "Xem trên bàn"}},
        {"wide expanded", {1280, 800}, true, {"Ẩn mũi tên", "Xem trên bàn", "+", "Tìm trong cây binh pháp…"},
         {"Thêm nhánh", "Kỳ phổ thiết bị"}},
        {"narrow", {600, 900}, false, {"Mở rộng cây", "Gợi ý engine", "Lưu"}, {"+", "Thêm nhánh", "Ẩn mũi tên", "Điều hướng cây"}},
        {"narrow expanded", {600, 900}, true, {"Xem trên bàn", "+", "Điều hướng cây"}, {"Thêm nhánh", "Ẩn mũi tên"}},
    };
    for (const Case& c : cases) {
        EditorFrames e(c.screen);
        // Switched after the constructor has drawn the plain layout, so the frames below also
        // cover the change from one layout to the other.
        e.s.tree_expanded = c.expanded;
        e.frame();
        e.frame();
        for (const auto& l : c.shown) EXPECT_NE(e.widget(l), nullptr) << c.name << ": " << l;
        for (const auto& l : c.hidden) EXPECT_EQ(e.widget(l), nullptr) << c.name << ": " << l;
        // board_visible is compared as a number: 1 while the board is drawn, 0 when the expanded
        // tree takes its place.
        EXPECT_EQ(e.s.board_visible, c.expanded ? 0u : 1u) << c.name;
    }
}

TEST(ScreensOpeningEditor, SecondaryClickOnGraphOpensAddBranch) {
    EditorFrames e;
    const Rect map = e.widget("Điều hướng cây")->rect;
    // A point 60 to the left of the small map's top left corner, so the click lands on the diagram
    // beside the map and not on the map itself.
    const Vec2 p{map.min.x - 60, map.min.y};
    e.frame({InputEvent::pointer_moved(p), InputEvent::pointer_button(p, PointerButton::Secondary, true)});
    e.frame({InputEvent::pointer_button(p, PointerButton::Secondary, false)});
    EXPECT_TRUE(e.s.add_dialog_open);
    e.frame();
    EXPECT_NE(e.f.ctx.find_widget("Thêm nhánh"), nullptr);
}

TEST(ScreensOpeningEditor, EngineStates) {
    struct Case {
        const char* name;
        bool pending, was_busy, busy, have;
        bool lines, empty, still_pending;
    };
    // Nothing opens without a pending request. With one, lines that are there win even while the
    // engine is still busy, and the empty answer needs the change from busy to idle. was_busy
    // takes the present value in each case, ready for the next step.
    const Case cases[] = {
        {"lines arrived", true, true, true, true, true, false, false},
        {"went idle without lines", true, true, false, false, false, true, false},
        {"still busy", true, true, true, false, false, false, true},
        {"idle without a request", false, true, false, false, false, false, false},
        {"lines without a request", false, false, false, true, false, false, false},
    };
    for (const Case& c : cases) {
        OpeningScreenState s;
        s.engine_request_pending = c.pending;
        s.engine_was_busy = c.was_busy;
        // Filled beforehand so that the clearing can be seen: marks from an earlier answer must
        // not carry over to new lines.
        s.engine_line_marks = {"h2e2"};
        engine_suggestion_step(s, c.have, c.busy);
        EXPECT_EQ(s.engine_lines_open, c.lines) << c.name;
        EXPECT_EQ(s.engine_empty_open, c.empty) << c.name;
        EXPECT_EQ(s.engine_request_pending, c.still_pending) << c.name;
        EXPECT_EQ(s.engine_was_busy, c.busy) << c.name;
        if (c.lines) {
            EXPECT_TRUE(s.engine_line_marks.empty()) << c.name;
        }
    }
    // Drawn: the button asks, the engine answers, the lines dialog shows them.
    EditorFrames e;
    (void)e.click("Gợi ý engine");
    EXPECT_TRUE(e.s.engine_request_pending);
    // Plays the engine's part by writing its answer into the workspace, since the click's command
    // goes nowhere here.
    e.ws.engine_suggestions = {{"h0g2", "Mã 2 tiến 3", 35, std::nullopt, false}};
    e.frame();
    e.frame();
    EXPECT_TRUE(e.s.engine_lines_open);
    // Searches for part of a label, because the line's widget may show more than the move's text.
    EXPECT_NE(std::find_if(e.f.ctx.last_widgets().begin(), e.f.ctx.last_widgets().end(),
                           [](const LabelledWidget& w) { return w.label.find("Mã 2 tiến 3") != std::string::npos; }),
              e.f.ctx.last_widgets().end());
}

TEST(ScreensOpeningEditor, LeaveQuestion) {
    struct Case {
        const char* choice;
        std::optional<std::string> route;
        std::vector<std::size_t> want;
        std::optional<std::string> requested;
    };
    // Saving comes before closing, so a refused save can still keep the tree open. The route is
    // passed on when the user leaves, with or without saving, and dropped when the user stays;
    // without a route, leaving just closes the trees.
    const Case cases[] = {
        {"Lưu và rời đi", "library", {kSave, kCloseTrees}, "library"},
        {"Không lưu bản nháp", "library", {kCloseTrees}, "library"},
        {"Không lưu bản nháp", std::nullopt, {kCloseTrees}, std::nullopt},
        {"Tiếp tục chỉnh", "library", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        EditorFrames e;
        // The moves played while building the workspace make it dirty, which is what brings up the
        // question.
        ASSERT_TRUE(e.ws.dirty);
        (void)e.click("Về thư viện");
        EXPECT_TRUE(e.s.leave_editor_dialog_open) << "unsaved changes ask first";
        // Stands for navigation to another screen that was held back until the question is
        // answered.
        e.s.deferred_route = c.route;
        e.frame();
        const OpeningCommands out = e.click(c.choice);
        EXPECT_EQ(kinds(out), c.want) << c.choice;
        EXPECT_EQ(e.s.requested_route, c.requested) << c.choice;
        // Each answer clears the held route, also staying; a leftover would be followed at some
        // later leave.
        EXPECT_FALSE(e.s.deferred_route) << c.choice;
        EXPECT_FALSE(e.s.leave_editor_dialog_open) << c.choice;
    }
    // Without changes "Về thư viện" leaves at once; a changed note counts as a change.
    EditorFrames e;
    e.ws.dirty = false;
    EXPECT_EQ(kinds(e.click("Về thư viện")), (std::vector<std::size_t>{kCloseTrees}));
    EditorFrames n;
    n.ws.dirty = false;
    // The workspace itself is clean here, so the typed note alone has to bring up the question.
    n.s.note_edit = "chưa lưu";
    n.frame();
    EXPECT_TRUE(n.click("Về thư viện").empty());
    EXPECT_TRUE(n.s.leave_editor_dialog_open);
}

TEST(ScreensOpeningEditor, TreeRowWithChangesAsksThenOpens) {
    EditorFrames e;
    app::OpeningTree other;
    other.id = "t2";
    other.description = "Thuận pháo";
    e.ws.catalog.trees.push_back(other);
    // The rows of the tree list exist in the wide expanded layout, so the tree has to be expanded
    // before one can be clicked.
    e.s.tree_expanded = true;
    e.frame();
    e.frame();
    EXPECT_TRUE(e.click("▤  Thuận pháo").empty()) << "unsaved edits: no OpenTree yet";
    EXPECT_TRUE(e.s.leave_editor_dialog_open);
    // The wanted tree waits in deferred_tree while the dialog is open. Declining to save gives the
    // OpenTree alone, with the id of the clicked row, and empties that field.
    const OpeningCommands out = e.click("Không lưu bản nháp");
    ASSERT_EQ(kinds(out), (std::vector<std::size_t>{kOpenTree}));
    EXPECT_EQ(std::get<app::OpenTree>(out[0]).id, "t2");
    EXPECT_FALSE(e.s.deferred_tree);
    // Saved first when asked.
    EditorFrames s;
    s.ws.catalog.trees.push_back(other);
    s.s.tree_expanded = true;
    s.frame();
    s.frame();
    (void)s.click("▤  Thuận pháo");
    EXPECT_EQ(kinds(s.click("Lưu và rời đi")), (std::vector<std::size_t>{kSave, kOpenTree}));
}

TEST(ScreensOpeningEditor, DeleteConfirmationKeepsItsTarget) {
    EditorFrames e;
    // The id of the second branch, b2e2. The current node is then set to the first, h2e2, so a
    // dialog that deleted the current node would name the wrong branch.
    const record::NodeId target = e.ws.open->record.root.children.at(1).id;
    e.s.delete_target = target;
    e.s.delete_dialog_open = true;
    e.ws.open->current = e.ws.open->record.root.children.at(0).id;  // the current node moved meanwhile
    e.frame();
    e.frame();  // the dialog's window takes its size
    const OpeningCommands out = e.click("Xóa nhánh");
    ASSERT_EQ(kinds(out), (std::vector<std::size_t>{kDeleteBranch}));
    EXPECT_EQ(std::get<app::DeleteBranch>(out[0]).id, target);
    EXPECT_FALSE(e.s.delete_dialog_open);
    // The collected DeleteBranch was not applied, so the branch still exists and the same dialog
    // can be opened again to try the cancel button.
    e.s.delete_dialog_open = true;
    e.frame();
    e.frame();
    EXPECT_TRUE(e.click("Hủy").empty());
    EXPECT_FALSE(e.s.delete_dialog_open);
}

// A refused save stops the list: the tree stays open with its changes.
TEST(ScreensOpeningEditor, RefusedSaveKeepsTheTreeOpen) {
    app::OpeningWorkspace ws = editor_workspace();
    // A workspace that carries a load error refuses to save, which gives the loop its failing
    // first command.
    ws.load_error = "hỏng";
    const OpeningCommands list{app::Save{}, app::CloseTrees{}};
    // Goes through the list as the caller of the screen would: commands the shell handles are
    // dealt with here, the others are applied, and the first one refused ends the list.
    for (const auto& c : list) {
        if (app::shell_handles(c)) {
            ws.open.reset();  // what leaving would do
            continue;
        }
        // Without the break the loop would go on to CloseTrees and drop the open tree together
        // with its unsaved moves.
        if (!app::apply_opening_tree_command(ws, c, editor_store_path())) break;
    }
    EXPECT_TRUE(ws.open);
    EXPECT_TRUE(ws.dirty);
}

}  // namespace
}  // namespace velqa::screens
