/*
 * Tests the record screens at two levels: helpers that return text or rectangles are called
 * directly, while forms, panels and dialogs are drawn for a few frames and then looked up by
 * widget label. A drawn part answers in two ways, by appending a KifuAction or by changing
 * KifuScreenState, and the tests check both. Forms and panels set a flag or fill an optional in
 * the state to ask for a dialog; record_dialogs draws that dialog, raises the action and clears
 * the state. The two halves are tested apart, so the dialog tests set that state by hand. State
 * lives across runs within a test, which makes the order of the steps matter.
 */
#include <gtest/gtest.h>

#include "ui_test_support.hpp"
#include "velqa-screens/record/record_panels.hpp"

namespace velqa::screens {

using ui::InputEvent;
using ui::Key;
using ui::LabelledWidget;
using ui::PointerButton;
using ui::Rect;
using ui::Ui;
using ui::Vec2;
using ui::WidgetRole;
using ui::testing::Frames;

namespace {

using record::RecordNode;
using ui::testing::Frames;

// Also builds the root, which is a node with id 0 and an empty move.
RecordNode move(std::uint64_t id, std::string uci, std::vector<RecordNode> children = {}) {
    RecordNode n;
    n.id = record::node_id_from_number(id);
    n.move_uci = std::move(uci);
    n.children = std::move(children);
    return n;
}

// `current` is not checked against the tree. 0 selects the root, and an id that no node has can be
// used to test a current node that cannot be found.
OpenRecord record_with(std::vector<RecordNode> moves, std::uint64_t current = 0) {
    OpenRecord open;
    open.record.start_fen = std::string(kStandardStartFen);
    open.record.root = move(0, "", std::move(moves));
    open.current_node = record::node_id_from_number(current);
    return open;
}

std::vector<KifuTag> tags_of(const std::vector<KifuAction>& a) {
    std::vector<KifuTag> out;
    for (const auto& x : a) out.push_back(x.kind);
    return out;
}

// The text field with this accessible label (its caption is a label of the same text).
const LabelledWidget* field_widget(Frames& f, std::string_view label) {
    // Matching on the label alone could find the caption, so the role is checked too. The result
    // points into the widgets of the last frame: take what you need from it before running
    // another.
    for (const LabelledWidget& w : f.ctx.last_widgets())
        if (w.label == label && w.role == WidgetRole::TextInput) return &w;
    return nullptr;
}

// For widgets that must exist. A missing one fails the test but still gives a valid reference to a
// static placeholder, so the remaining checks run instead of dereferencing null.
const LabelledWidget& widget(Frames& f, std::string_view label) {
    const LabelledWidget* w = f.ctx.find_widget(label);
    if (!w) {
        static const LabelledWidget none{"<none>"};
        ADD_FAILURE() << "no widget " << label;
        return none;
    }
    return *w;
}

// Two frames to settle the layout, then one with `events`; the last frame's actions.
std::vector<KifuAction> run(Frames& f, const std::function<void(Ui&, std::vector<KifuAction>&)>& draw,
                            std::vector<InputEvent> events = {}) {
    std::vector<KifuAction> actions;
    auto frame = [&](std::vector<InputEvent> e) {
        // Cleared at each frame, so actions raised while the layout settles never reach the
        // caller.
        actions.clear();
        f.frame([&](Ui& ui) { draw(ui, actions); }, std::move(e));
    };
    frame({});
    frame({});
    frame(std::move(events));
    return actions;
}

// Names its target by label, so the test needs no pointer position. The label must match the drawn
// text exactly.
InputEvent press(std::string label) { return InputEvent::activate(std::move(label)); }

// ---- pure parts ----

TEST(ScreensRecordPanels, StartCardSubtitleOnlyForTheExactStandardText) {
    EXPECT_EQ(kStandardStartFen.size(), 61u);
    EXPECT_EQ(start_card_subtitle(kStandardStartFen), "Dùng vị trí mặc định");
    // The text is compared, not the position it describes: the first entry has the standard board
    // with red to move, yet its trailing counters make it custom.
    for (std::string_view fen :
         {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1",
          "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR b", "4k4/9/9/9/9/9/9/9/9/4K4 w", ""})
        EXPECT_EQ(start_card_subtitle(fen), "Vị trí tùy chỉnh") << fen;
}

TEST(ScreensRecordPanels, CommentPriority) {
    RecordNode a = move(1, "h2e2");
    OpenRecord open = record_with({a}, 1);
    // Edit the node inside `open`. The record holds its own copy of `a`, so later changes to `a`
    // would not show.
    RecordNode& n = open.record.root.children[0];
    n.comment_external = "";
    n.comment_mine = "của tôi";
    EXPECT_EQ(panel_comment_text(open), "");  // present but empty: it still wins
    n.comment_external.reset();
    EXPECT_EQ(panel_comment_text(open), "của tôi");
    n.comment_mine.reset();
    EXPECT_EQ(panel_comment_text(open), "Nút này chưa có chú thích.");
    // No node has id 99. The result is then no text at all, unlike the placeholder sentence for a
    // node without comments.
    open.current_node = record::node_id_from_number(99);
    EXPECT_FALSE(panel_comment_text(open));
    EXPECT_EQ(result_short_name(record::GameResult::Unknown), "Chưa rõ");
    // The result name calls the black side "Xanh", while the side button of the set-up panel says
    // "Đen".
    EXPECT_EQ(result_short_name(record::GameResult::Black), "Xanh thắng");
}

TEST(ScreensRecordPanels, ConfirmCardGeometry) {
    struct Case {
        float width;
        std::size_t buttons;
        float card_w, card_h;
    };
    // The card is the screen width less 40, capped at 560, so 599 gives 559 while 600 and 700 both
    // give 560. The heights follow 230 + 6 per button: 236, 242 and 248.
    const Case cases[] = {{599, 2, 559, 242}, {600, 2, 560, 242}, {700, 3, 560, 248}, {300, 1, 260, 236}};
    for (const Case& c : cases) {
        const Rect screen{{0, 0}, {c.width, 800}};
        const Rect card = confirm_card_rect(screen, c.buttons);
        EXPECT_FLOAT_EQ(card.width(), c.card_w) << c.width;
        EXPECT_FLOAT_EQ(card.height(), c.card_h) << c.width;
        EXPECT_FLOAT_EQ(card.center().x, c.width / 2);
        EXPECT_FLOAT_EQ(card.center().y, 400);
        // Margins of 24 at both sides and gaps of 12 are taken off before dividing. With width 600
        // and two buttons: (560 - 48 - 12) / 2 = 250, so they start at 44 and 306 and the last
        // ends at 556, 24 inside the card edge at 580.
        const float b = (c.card_w - 48 - 12 * float(c.buttons - 1)) / float(c.buttons);
        for (std::size_t i = 0; i < c.buttons; ++i) {
            const Rect r = confirm_button_rect(card, c.buttons, i);
            EXPECT_FLOAT_EQ(r.min.x, card.min.x + 24 + float(i) * (b + 12));
            EXPECT_FLOAT_EQ(r.width(), b);
            // Buttons are 48 high and hang from the card's bottom edge, so a taller card moves
            // them down with it.
            EXPECT_FLOAT_EQ(r.min.y, card.max.y - 70);
            EXPECT_FLOAT_EQ(r.max.y, card.max.y - 22);
        }
        // The last button ends 24 points inside the card.
        EXPECT_FLOAT_EQ(confirm_button_rect(card, c.buttons, c.buttons - 1).max.x, card.max.x - 24);
    }
}

TEST(ScreensRecordPanels, RulesTextStandsAboveTheBottomUnlessPushed) {
    EXPECT_FLOAT_EQ(setup_rules_top(400, 900), 710);  // no messages: y1 - 190
    // The tie: the top is the larger of 900 - 190 and the end of the messages plus 6, and 704 + 6
    // is 710 as well. One point more and the messages decide.
    EXPECT_FLOAT_EQ(setup_rules_top(704, 900), 710);
    EXPECT_FLOAT_EQ(setup_rules_top(705, 900), 711);  // messages push it lower
    EXPECT_FLOAT_EQ(setup_rules_top(800, 900), 806);
}

// ---- the information form ----

TEST(ScreensRecordPanels, InformationFormCards) {
    Frames f;
    KifuScreenState st;
    OpenRecord empty = record_with({});
    empty.record.meta.red = "Hứa Ngân Xuyên";
    empty.record.meta.result = record::GameResult::Red;
    auto form = [&](const OpenRecord& open) {
        return [&](Ui& ui, std::vector<KifuAction>& a) { record_info_form(ui, st, open, a); };
    };
    // Opening a dialog is not an action: the card copies the record's start position into the
    // state, and the list stays empty.
    EXPECT_TRUE(run(f, form(empty), {press("Vị trí đầu của ván")}).empty());
    EXPECT_EQ(st.start_fen_dialog, std::string(kStandardStartFen));
    // With no moves in the record, set-up is entered at once, without the confirmation.
    EXPECT_EQ(tags_of(run(f, form(empty), {press("Xếp thế cờ")})), std::vector<KifuTag>{KifuTag::SetupEnter});
    EXPECT_FALSE(st.confirm_new_setup);
    EXPECT_TRUE(run(f, form(empty), {press("Thông tin kỳ phổ")}).empty());
    ASSERT_TRUE(st.info_dialog);
    EXPECT_EQ(st.info_dialog->red, "Hứa Ngân Xuyên");
    EXPECT_EQ(st.info_dialog->result, record::GameResult::Red);

    // One move is enough to change the path: the same card now only sets the flag, and SetupEnter
    // has to come from the confirmation in record_dialogs.
    const OpenRecord played = record_with({move(1, "h2e2")});
    EXPECT_TRUE(run(f, form(played), {press("Xếp thế cờ")}).empty());
    EXPECT_TRUE(st.confirm_new_setup);
}

TEST(ScreensRecordPanels, InformationFormFieldsReportWhenLeft) {
    Frames f;
    KifuScreenState st;
    // The field edits this text, not the record's title, which is left unset here. The action
    // checked at the end must therefore carry the state's text.
    st.title_edit = "Ván cũ";
    const OpenRecord open = record_with({});
    auto draw = [&](Ui& ui, std::vector<KifuAction>& a) { record_info_form(ui, st, open, a); };
    run(f, draw);
    ASSERT_NE(field_widget(f, "Tên ván"), nullptr);
    const Vec2 field = field_widget(f, "Tên ván")->rect.center();
    const Vec2 away{f.screen.x - 5, f.screen.y - 5};
    std::vector<KifuAction> seen;
    // Click into the field, idle, click the far corner, then idle twice. Each entry is a full run
    // of three frames with its events in the last, and only actions raised in that last frame are
    // collected.
    for (const auto& events : std::vector<std::vector<InputEvent>>{
             {InputEvent::pointer_moved(field), InputEvent::pointer_button(field, PointerButton::Primary, true),
              InputEvent::pointer_button(field, PointerButton::Primary, false)},
             {},
             {InputEvent::pointer_moved(away), InputEvent::pointer_button(away, PointerButton::Primary, true),
              InputEvent::pointer_button(away, PointerButton::Primary, false)},
             {},
             {}}) {
        for (KifuAction& a : run(f, draw, events)) seen.push_back(std::move(a));
    }
    // Leaving the field unchanged still sends the title.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], kifu_text(KifuTag::Title, "Ván cũ"));
}

// ---- the side panels ----

TEST(ScreensRecordPanels, BranchButtonsNeedANodeBelowTheRoot) {
    Frames f;
    f.screen = {1200, 800};
    KifuScreenState st;
    const Rect panel{{800, 80}, {1180, 780}};
    // 0 is the root, which is no move and so has no branch to add beside or delete. Undo does not
    // depend on the current node.
    for (std::uint64_t current : {0u, 1u}) {
        const OpenRecord open = record_with({move(1, "h2e2", {move(2, "h9g7")})}, current);
        auto actions = run(f,
                           [&](Ui& ui, std::vector<KifuAction>& a) { move_tree_panel(ui, st, panel, open, true, a); });
        EXPECT_EQ(widget(f, "Thêm nhánh").enabled, current != 0);
        EXPECT_EQ(widget(f, "Xóa nhánh").enabled, current != 0);
        EXPECT_TRUE(widget(f, "Hoàn tác").enabled);
    }
    const OpenRecord open = record_with({move(1, "h2e2")}, 1);
    auto draw = [&](Ui& ui, std::vector<KifuAction>& a) { move_tree_panel(ui, st, panel, open, true, a); };
    // Adding a branch raises nothing of its own, just a step back to the previous node.
    EXPECT_EQ(tags_of(run(f, draw, {press("Thêm nhánh")})), std::vector<KifuTag>{KifuTag::Prev});
    // Deleting only asks first: the flag is set here, and DeleteBranch is raised by record_dialogs
    // once confirmed.
    EXPECT_TRUE(run(f, draw, {press("Xóa nhánh")}).empty());
    EXPECT_TRUE(st.confirm_delete_branch);
    // View mode: no edit buttons.
    run(f, [&](Ui& ui, std::vector<KifuAction>& a) { move_tree_panel(ui, st, panel, open, false, a); });
    EXPECT_EQ(f.ctx.find_widget("Thêm nhánh"), nullptr);
    EXPECT_EQ(f.ctx.find_widget("Hoàn tác"), nullptr);
}

TEST(ScreensRecordPanels, InformationPanelInViewMode) {
    Frames f;
    f.screen = {1200, 800};
    KifuScreenState st;
    st.practice_available = true;
    OpenRecord open = record_with({move(1, "h2e2")}, 1);
    open.record.meta.title = "Ván mẫu";
    open.record.meta.red = "A";
    open.record.meta.black = "B";
    // Present but empty, so it hides the other comment, by the same priority as
    // panel_comment_text.
    open.record.root.children[0].comment_external = "";
    open.record.root.children[0].comment_mine = "không hiện";
    const Rect panel{{800, 80}, {1180, 780}};
    auto draw = [&](Ui& ui, std::vector<KifuAction>& a) { record_info_panel(ui, st, panel, open, false, a); };
    run(f, draw);
    EXPECT_NE(f.ctx.find_widget("Ván mẫu"), nullptr);
    EXPECT_NE(f.ctx.find_widget("A – B"), nullptr);
    EXPECT_NE(f.ctx.find_widget("Chưa rõ"), nullptr);
    EXPECT_EQ(f.ctx.find_widget("không hiện"), nullptr);
    EXPECT_EQ(tags_of(run(f, draw, {press("Chuyển sang soạn")})), std::vector<KifuTag>{KifuTag::SetEdit});
    EXPECT_EQ(tags_of(run(f, draw, {press("Tự luyện từ đây")})), std::vector<KifuTag>{KifuTag::Practice});
    // `draw` refers to `st`, so the change shows in the next run without building a new lambda.
    st.practice_available = false;
    run(f, draw);
    EXPECT_EQ(f.ctx.find_widget("Tự luyện từ đây"), nullptr);
}

// ---- the set-up panel ----

TEST(ScreensRecordPanels, SetupPanelEnabledStates) {
    Frames f;
    f.screen = {1200, 900};
    KifuScreenState st;
    const Rect panel{{820, 80}, {1160, 886}};
    auto draw = [&](Ui& ui, std::vector<KifuAction>& a) { setup_panel(ui, st, panel, a); };
    struct Case {
        KifuSetupView view;
        bool clear, copy, undo, redo;
        const char* count;
    };
    // After the first member, a view lists piece count, red to move, undo, redo and busy. Clearing
    // needs at least one piece and ignores busy, as the third row shows; copy, paste and done need
    // only that the panel is not busy, so they work on an empty board.
    const Case cases[] = {
        {{{}, 0, true, false, false, false}, false, true, false, false, "Quân trên bàn: 0 / 32"},
        {{{}, 32, true, true, true, false}, true, true, true, true, "Quân trên bàn: 32 / 32"},
        {{{}, 5, false, true, false, true}, true, false, true, false, "Quân trên bàn: 5 / 32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        st.setup = c.view;
        run(f, draw);
        EXPECT_EQ(widget(f, "Quét sạch bàn").enabled, c.clear);
        EXPECT_EQ(widget(f, "Chép FEN").enabled, c.copy);
        EXPECT_EQ(widget(f, "Dán FEN").enabled, c.copy);
        EXPECT_EQ(widget(f, "Xong").enabled, c.copy);
        EXPECT_TRUE(widget(f, "Hủy").enabled);
        EXPECT_EQ(widget(f, "Hoàn tác").enabled, c.undo);
        EXPECT_EQ(widget(f, "Làm lại").enabled, c.redo);
        EXPECT_NE(f.ctx.find_widget(c.count), nullptr);
        EXPECT_NE(f.ctx.find_widget(c.view.red_to_move ? "Lượt đi: Đỏ" : "Lượt đi: Đen"), nullptr);
    }
    st.setup = KifuSetupView{{}, 3, true, false, false, false};
    auto pasted = run(f, draw, {press("Dán FEN")});
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(pasted[0], kifu_text(KifuTag::SetupPasteFen, ""));
    // Both presses arrive in one frame and each raises its action; neither swallows the other.
    EXPECT_TRUE(run(f, draw, {press("Hủy"), press("Xong")}).size() == 2);
    EXPECT_EQ(tags_of(run(f, draw, {press("Lượt đi: Đỏ")})), std::vector<KifuTag>{KifuTag::SetupToggleSide});
    // Busy: the side button, undo and cancel still work.
    st.setup->busy = true;
    // Presses on the two disabled buttons are dropped, leaving cancel alone.
    EXPECT_EQ(tags_of(run(f, draw, {press("Hủy"), press("Xong"), press("Chép FEN")})),
              std::vector<KifuTag>{KifuTag::SetupCancel});
}

TEST(ScreensRecordPanels, SetupMessagesPushTheRules) {
    Frames f;
    f.screen = {1200, 900};
    KifuScreenState st;
    const Rect panel{{820, 80}, {1160, 886}};
    const std::string rules = "Tướng, Sĩ, Tượng, Tốt chỉ đặt được ở điểm hợp lệ. Thả lên quân khác để thay thế.";
    auto draw = [&](Ui& ui, std::vector<KifuAction>& a) { setup_panel(ui, st, panel, a); };
    st.setup = KifuSetupView{};
    run(f, draw);
    // The panel ends at 886, so the rules start at 696, as setup_rules_top gives when no message
    // pushes them.
    EXPECT_FLOAT_EQ(widget(f, rules).rect.min.y, 886 - 190);
    // Enough lines to pass the resting place. How far the rules move depends on the text height,
    // so only the direction is checked.
    st.setup->messages.assign(20, "Thiếu Tướng Đen");
    run(f, draw);
    EXPECT_GT(widget(f, rules).rect.min.y, 886 - 190);
}

// ---- the dialogs ----

TEST(ScreensRecordPanels, Confirmations) {
    Frames f;
    KifuScreenState st;
    st.comment_edit = "c";
    st.title_edit = "t";
    st.tags_edit = "a, b";
    auto draw = [&](Ui& ui, std::vector<KifuAction>& a) { record_dialogs(ui, st, a); };
    struct Case {
        // Pointer to member, so that each row picks the confirmation it opens.
        bool KifuScreenState::*flag;
        const char* button;
        std::vector<KifuAction> raised;
    };
    const std::vector<Case> cases = {
        {&KifuScreenState::confirm_delete_branch, "Xóa nhánh", {kifu_of(KifuTag::DeleteBranch)}},
        {&KifuScreenState::confirm_delete_branch, "Hủy", {}},
        {&KifuScreenState::confirm_new_setup, "Tiếp tục xếp thế", {kifu_of(KifuTag::SetupEnter)}},
        {&KifuScreenState::confirm_new_setup, "Hủy", {}},
        {&KifuScreenState::confirm_leave,
         "Lưu và rời đi",
         {kifu_text(KifuTag::Annotate, "c"), kifu_text(KifuTag::Title, "t"), kifu_tags({"a", "b"}),
          kifu_of(KifuTag::Save), kifu_of(KifuTag::Back)}},
        {&KifuScreenState::confirm_leave, "Không lưu", {kifu_flag(KifuTag::Back, true)}},
        {&KifuScreenState::confirm_leave, "Tiếp tục soạn", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        st.*c.flag = true;
        EXPECT_EQ(run(f, draw, {press(c.button)}), c.raised);
        // Every choice, cancelling included, must close the dialog. It also keeps one row's
        // confirmation from staying open into the next.
        EXPECT_FALSE(st.*c.flag);
    }
    // Nothing pressed: the confirmation stays open.
    st.confirm_leave = true;
    EXPECT_TRUE(run(f, draw).empty());
    EXPECT_TRUE(st.confirm_leave);
    // Escape chooses the last button even when another was clicked in the same frame.
    EXPECT_TRUE(run(f, draw, {press("Lưu và rời đi"), InputEvent::key_event(Key::Escape, true)}).empty());
    EXPECT_FALSE(st.confirm_leave);
    // Lets go of Escape, so that the key-down for the next dialog counts as a new press.
    run(f, draw, {InputEvent::key_event(Key::Escape, false)});
    st.confirm_delete_branch = true;
    EXPECT_TRUE(run(f, draw, {press("Xóa nhánh"), InputEvent::key_event(Key::Escape, true)}).empty());
    EXPECT_FALSE(st.confirm_delete_branch);
}

TEST(ScreensRecordPanels, StartPositionDialog) {
    Frames f;
    KifuScreenState st;
    auto draw = [&](Ui& ui, std::vector<KifuAction>& a) { record_dialogs(ui, st, a); };
    // This optional is both the open flag and the text being edited: a value opens the dialog, and
    // no value closes it.
    st.start_fen_dialog = "4k4/9/9/9/9/9/9/9/9/4K4 w";
    EXPECT_TRUE(run(f, draw).empty());
    EXPECT_EQ(st.start_fen_dialog, "4k4/9/9/9/9/9/9/9/9/4K4 w");  // left open, the text kept
    // Replaced while the dialog is open. The next frames must keep the new text rather than write
    // back the one shown before.
    st.start_fen_dialog = "đã sửa";
    EXPECT_TRUE(run(f, draw).empty());
    EXPECT_EQ(st.start_fen_dialog, "đã sửa");
    EXPECT_TRUE(run(f, draw, {press("Hủy")}).empty());
    EXPECT_FALSE(st.start_fen_dialog);
    // An empty text is still a value, so the dialog opens, and applying passes the text on as it
    // stands.
    st.start_fen_dialog = "";
    const auto applied = run(f, draw, {press("Dùng vị trí này")});
    EXPECT_EQ(applied, std::vector<KifuAction>{kifu_text(KifuTag::SetFen, "")});
    EXPECT_FALSE(st.start_fen_dialog);
}

TEST(ScreensRecordPanels, InfoDialogAppliedRaisesInfo) {
    Frames f;
    KifuScreenState st;
    // Having a value opens the dialog. Applying without edits must hand back the same Info in one
    // action, then empty the optional.
    st.info_dialog = Info{"Đỏ", "Đen"};
    auto got = run(f, [&](Ui& ui, std::vector<KifuAction>& a) { record_dialogs(ui, st, a); }, {press("Áp dụng")});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], kifu_info(Info{"Đỏ", "Đen"}));
    EXPECT_FALSE(st.info_dialog);
}

}  // namespace
}  // namespace velqa::screens
