/*
 * Drives apply_kifu_edit_action with a hand-built record state and a FakeRecordLibrary, then
 * checks both the outcome or error it returns and what it leaves behind in the state. fixture
 * supplies the same small move tree to the tests, and act wraps a kind and its payload into the
 * action to apply. A table test runs the action kinds with compose off and on; the later tests
 * chain several actions on one state, because undo stacks, the back guard and the library key
 * carry over from call to call. The fake library's counters and injected failures show whether an
 * action reached storage and how its refusals come back.
 */
#include "velqa-shell-desktop/record/record_edit.hpp"

#include <gtest/gtest.h>

#include "velqa-core/fen.hpp"
#include "velqa-record/record_meta.hpp"
#include "velqa-shell-desktop/tests/fake_record_library.hpp"

namespace velqa::shell {
namespace {

using screens::KifuAction;
using screens::KifuKind;
using Kind = KifuEditOutcome::Kind;
using testing::FakeRecordLibrary;

// Holds just the placement and the side to move. Tests that compare written text pass it through
// setup_board_from_fen and setup_board_fen first, so the expectation follows the writer's own
// form.
constexpr std::string_view kStartFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
// The two generals stand on different files (4k4 against 3K5), so they do not face each other down
// an open file and the position is accepted as a start.
constexpr std::string_view kLoneGenerals = "4k4/9/9/9/9/9/9/9/9/3K5 w";

// Root with two moves: h2e2 (main line, answered by h9g7) and b2e2 (a variation).
RecordScreenState fixture(bool compose) {
    // Moves are played from session.current, so the order builds the tree: h2e2 and h9g7 go in
    // line, then current returns to the root and b2e2 becomes its second child. That makes
    // children[0] the h2e2 branch and children[1] the b2e2 one.
    RecordScreenState st;
    st.session = record::new_session(record::SessionSettings{}, 42);
    EXPECT_TRUE(record::session_play_move(st.session, "h2e2", std::nullopt));
    // Kept before h9g7 moves current on. The state handed out stands on h2e2, which has a parent,
    // a reply and a sibling, so Prev, Next and DeleteBranch all have something to act on.
    const record::NodeId first = st.session.current;
    EXPECT_TRUE(record::session_play_move(st.session, "h9g7", std::nullopt));
    st.session.current = st.session.record.root.id;
    EXPECT_TRUE(record::session_play_move(st.session, "b2e2", std::nullopt));
    st.session.current = first;
    // Playing the moves is not part of what is tested: with both stacks and undo_nodes reset
    // together, a test can count undo entries from zero.
    st.session.undo.clear();
    st.session.redo.clear();
    st.session.undo_nodes = 0;
    st.compose = compose;
    return st;
}

// Returns a reference into the state, so a call made after an action sees the tree as that action
// left it.
const record::RecordNode& root(const RecordScreenState& s) { return s.session.record.root; }
// Needs a root with two children, as fixture builds it; once a root branch is deleted, index 1 is
// gone.
record::NodeId variation(const RecordScreenState& s) { return root(s).children[1].id; }

// The monostate default serves kinds that carry no data. Callers spell out payload types, as in
// std::size_t{0} or std::string("A"), so that the variant holds the intended alternative.
KifuAction act(KifuKind k, KifuAction::Payload p = std::monostate{}) { return {k, std::move(p)}; }

// Puts the board up directly instead of applying SetupEnter, so it also works with compose off,
// where SetupEnter is refused. The parse result is dereferenced unchecked: the record's start_fen
// must be readable.
void open_setup(RecordScreenState& st) {
    st.setup = *world::setup_board_from_fen(st.session.record.start_fen, world::TrayLayout{});
}

// ---- every variant, with compose off and on ----

struct Expect {
    // The alternative held picks the check: a Kind means the call must succeed with that outcome,
    // a string_view means it must fail with exactly that text.
    std::variant<Kind, std::string_view> result;  // an outcome, or the failure message
    // Compared with starts_with, so a notice with a variable tail, such as the one after
    // kPasteFenFailedPrefix, can be matched by its fixed beginning.
    std::string_view notice_prefix;               // "" : no notice
    bool dirty = false;
};

// One action and what it must give in both modes: off is read with compose false, on with compose
// true. with_setup puts the set-up board up before the action runs.
struct Row {
    const char* name;
    KifuAction action;
    bool with_setup;
    Expect off, on;
};

// Edits of the record are refused with kComposeToEdit in view mode, while navigation, Save and
// Export work in both. The rows with a set-up board expect the same in both modes: the compose
// check sits at SetupEnter, not at the actions on an open board. Undo and redo with empty stacks
// still report Changed but leave the record not dirty.
TEST(RecordEditActions, EveryVariantWithComposeOffAndOn) {
    // Both values differ from the fixture's metadata, so the Info row is a real change and must
    // set dirty.
    screens::Info info;
    info.red = "Lý Lai Quần";
    info.result = record::GameResult::Draw;
    // Read and written once, because SetupCopyFen puts the board writer's text in its notice and
    // that need not match the spelling of kStartFen.
    const std::string start_fen = world::setup_board_fen(*world::setup_board_from_fen(kStartFen, {}));
    const std::string copied = std::string(kCopiedFenPrefix) + start_fen;
    const std::vector<Row> rows = {
        {"Back", act(KifuKind::Back), false, {Kind::Leave}, {Kind::Leave}},
        {"Lesson", act(KifuKind::Lesson, screens::LessonPlayerAction{}), false, {Kind::Nothing}, {Kind::Nothing}},
        {"First", act(KifuKind::First), false, {Kind::Changed}, {Kind::Changed}},
        {"Prev", act(KifuKind::Prev), false, {Kind::Changed}, {Kind::Changed}},
        {"Next", act(KifuKind::Next, std::size_t{0}), false, {Kind::Changed}, {Kind::Changed}},
        {"Last", act(KifuKind::Last), false, {Kind::Changed}, {Kind::Changed}},
        {"NodeUnknown",
         act(KifuKind::Node, *record::parse_node_id("zzzzzzzz")),
         false,
         {Kind::Nothing},
         {Kind::Nothing}},
        {"Annotate", act(KifuKind::Annotate, std::string("hay")), false, {kComposeToEdit}, {Kind::Changed, "", true}},
        {"Title", act(KifuKind::Title, std::string("Ván mới")), false, {kComposeToEdit}, {Kind::Changed, "", true}},
        {"Tags",
         act(KifuKind::Tags, std::vector<std::string>{"trung pháo"}),
         false,
         {kComposeToEdit},
         {Kind::Changed, "", true}},
        {"Info", act(KifuKind::Info, info), false, {kComposeToEdit}, {Kind::Changed, "", true}},
        {"SetFen",
         act(KifuKind::SetFen, std::string(kLoneGenerals)),
         false,
         {kComposeToEdit},
         {Kind::Changed, "", true}},
        {"SetFenBad",
         act(KifuKind::SetFen, std::string("9/9 w")),
         false,
         {kComposeToEdit},
         {std::string_view("FEN: BadRankCount")}},
        {"UndoEditEmpty", act(KifuKind::UndoEdit), false, {kComposeToEdit}, {Kind::Changed}},
        {"RedoEditEmpty", act(KifuKind::RedoEdit), false, {kComposeToEdit}, {Kind::Changed}},
        {"SetEditOn", act(KifuKind::SetEdit, true), false, {Kind::Changed}, {Kind::Changed}},
        {"SetEditOff", act(KifuKind::SetEdit, false), false, {Kind::Changed}, {Kind::Changed}},
        {"DeleteBranch", act(KifuKind::DeleteBranch), false, {kComposeToEdit}, {Kind::Changed, "", true}},
        {"Save", act(KifuKind::Save), false, {Kind::Nothing, kSavedNotice}, {Kind::Nothing, kSavedNotice}},
        {"Export", act(KifuKind::Export, screens::ExportFormat::Pgn), false, {Kind::Export}, {Kind::Export}},
        {"SetupEnter", act(KifuKind::SetupEnter), false, {kComposeToSetup}, {Kind::Nothing}},
        {"SetupClearNoBoard", act(KifuKind::SetupClear), false, {Kind::Nothing}, {Kind::Nothing}},
        {"SetupClear", act(KifuKind::SetupClear), true, {Kind::Nothing}, {Kind::Nothing}},
        {"SetupStandard", act(KifuKind::SetupStandard), true, {Kind::Nothing}, {Kind::Nothing}},
        {"SetupToggleSide", act(KifuKind::SetupToggleSide), true, {Kind::Nothing}, {Kind::Nothing}},
        {"SetupCopyFen", act(KifuKind::SetupCopyFen), true, {Kind::Nothing, copied}, {Kind::Nothing, copied}},
        {"SetupPasteFen",
         act(KifuKind::SetupPasteFen, std::string(kLoneGenerals)),
         true,
         {Kind::Nothing, kPastedFenNotice},
         {Kind::Nothing, kPastedFenNotice}},
        {"SetupPasteFenNone",
         act(KifuKind::SetupPasteFen, std::string()),
         true,
         {Kind::Nothing, kPasteFenFailedPrefix},
         {Kind::Nothing, kPasteFenFailedPrefix}},
        {"SetupUndoEmpty", act(KifuKind::SetupUndo), true, {Kind::Nothing}, {Kind::Nothing}},
        {"SetupRedoEmpty", act(KifuKind::SetupRedo), true, {Kind::Nothing}, {Kind::Nothing}},
        {"SetupCancel", act(KifuKind::SetupCancel), true, {Kind::Changed}, {Kind::Changed}},
        {"SetupDone", act(KifuKind::SetupDone), true, {Kind::Changed, "", true}, {Kind::Changed, "", true}},
        {"Practice", act(KifuKind::Practice), false, {Kind::Nothing}, {Kind::Nothing}},
        {"ReviewLesson", act(KifuKind::ReviewLesson, true), false, {Kind::Nothing}, {Kind::Nothing}},
    };
    // Indexed by the numeric value of the kind, so the kinds must run from 0 to kKifuKindCount -
    // 1. A kind inside that count without a row fails the loop at the end of the test.
    std::array<bool, screens::kKifuKindCount> seen{};
    for (const Row& row : rows) {
        seen[std::size_t(row.action.kind)] = true;
        for (bool compose : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (compose ? " compose" : " view"));
            // State and library are built anew for each row and mode, so no notice, undo entry or
            // saved game leaks into the next case.
            RecordScreenState st = fixture(compose);
            if (row.with_setup) open_setup(st);
            FakeRecordLibrary library;
            const Expect& e = compose ? row.on : row.off;
            auto got = apply_kifu_edit_action(st, library, row.action);
            if (const Kind* k = std::get_if<Kind>(&e.result)) {
                // The streamed text is evaluated only when the assertion fails, so error() is read
                // only if there is an error. A failed ASSERT also ends the whole test: later rows
                // do not run.
                ASSERT_TRUE(got.has_value()) << got.error();
                EXPECT_EQ(got->kind, *k);
            } else {
                ASSERT_FALSE(got.has_value());
                EXPECT_EQ(got.error(), std::get<std::string_view>(e.result));
            }
            if (e.notice_prefix.empty()) {
                // Dereferencing the notice here is sound for the same reason: the message is built
                // only if the check fails, which means a notice is present.
                EXPECT_FALSE(st.notice.has_value()) << *st.notice;
            } else {
                ASSERT_TRUE(st.notice.has_value());
                EXPECT_TRUE(st.notice->starts_with(e.notice_prefix)) << *st.notice;
            }
            EXPECT_EQ(st.dirty, e.dirty);
            // Holds for the Back row too: with nothing unsaved it leaves at once and does not arm
            // the guard.
            EXPECT_FALSE(st.back_armed);
        }
    }
    for (std::size_t k = 0; k < seen.size(); ++k) EXPECT_TRUE(seen[k]) << "no row for variant " << k;
}

// ---- leaving with unsaved changes ----

TEST(RecordEditActions, BackTwiceWithChangesAndReArmedByAnEdit) {
    // Traces the guard: the edit sets dirty, the first Back warns and arms, a second edit disarms
    // and removes the notice, and then two more presses are needed, one to warn and one to leave.
    RecordScreenState st = fixture(true);
    FakeRecordLibrary library;
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::Title, std::string("A"))));
    auto first = apply_kifu_edit_action(st, library, act(KifuKind::Back));
    EXPECT_EQ(first->kind, Kind::Nothing);
    EXPECT_TRUE(st.back_armed);
    EXPECT_EQ(st.notice, "Có thay đổi chưa lưu — bấm \"← Thư viện\" lần nữa để bỏ");
    // An edit between the presses clears the guard: the next Back warns again.
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::Title, std::string("B"))));
    EXPECT_FALSE(st.back_armed);
    EXPECT_FALSE(st.notice);
    EXPECT_EQ(apply_kifu_edit_action(st, library, act(KifuKind::Back))->kind, Kind::Nothing);
    EXPECT_EQ(apply_kifu_edit_action(st, library, act(KifuKind::Back))->kind, Kind::Leave);
}

// A record composed from the navigation goes back to the menu: the warning names that button.
TEST(RecordEditActions, BackWarningNamesTheButtonOfTheMenu) {
    RecordScreenState st = fixture(true);
    // The flag alone changes the button named in the warning; the test above leaves it at its
    // default and gets the library's name.
    st.ui.back_to_library = false;
    FakeRecordLibrary library;
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::Title, std::string("A"))));
    EXPECT_EQ(apply_kifu_edit_action(st, library, act(KifuKind::Back))->kind, Kind::Nothing);
    EXPECT_EQ(st.notice, "Có thay đổi chưa lưu — bấm \"← Trang chủ\" lần nữa để bỏ");
}

// Pending changes on the set-up board guard Back just as a dirty record does, while an untouched
// board does not.
TEST(RecordEditActions, BackWithSetUpBoard) {
    FakeRecordLibrary library;
    RecordScreenState st = fixture(true);
    open_setup(st);
    // Leave is an outcome for the caller to act on: the state and its board remain, which lets the
    // test go on with the same one.
    EXPECT_EQ(apply_kifu_edit_action(st, library, act(KifuKind::Back))->kind, Kind::Leave);
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::SetupToggleSide)));
    EXPECT_EQ(apply_kifu_edit_action(st, library, act(KifuKind::Back))->kind, Kind::Nothing);
    EXPECT_EQ(apply_kifu_edit_action(st, library, act(KifuKind::Back))->kind, Kind::Leave);
}

// ---- the tree edits ----

TEST(RecordEditActions, EqualEditsPushNoUndo) {
    // An edit that sets what is already there reports Changed but takes no undo snapshot and does
    // not set dirty. The empty Annotate belongs here because h2e2 was played without an
    // annotation.
    FakeRecordLibrary library;
    RecordScreenState st = fixture(true);
    st.session.record.meta.title = "Cũ";
    st.session.record.meta.tags = {"a", "b"};
    for (const KifuAction& a :
         {act(KifuKind::Title, std::string("Cũ")), act(KifuKind::Tags, std::vector<std::string>{"a", "b"}),
          act(KifuKind::Annotate, std::string())}) {
        auto got = apply_kifu_edit_action(st, library, a);
        EXPECT_EQ(got->kind, Kind::Changed);
        EXPECT_TRUE(st.session.undo.empty());
        EXPECT_FALSE(st.dirty);
    }
}

// The record can hold source-language copies of title and player names in extra. An edit that
// changes a field must drop its copy, or the old text would stand beside the new value.
TEST(RecordEditActions, TitleAndInfoDropTheirSourceLanguageCopies) {
    FakeRecordLibrary library;
    RecordScreenState st = fixture(true);
    base::JsonObject src{{"title", "原标题"}, {"red", "红方"}, {"black", "黑方"}};
    st.session.record.extra.insert_or_assign(std::string(record::kSourceMetaI18nKey), base::Json(src));
    screens::Info info;
    info.red = "Đỏ";
    info.black = "";  // unchanged: its copy stays
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::Info, info)));
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::Title, std::string("Tựa"))));
    const base::JsonObject* left = st.session.record.extra.at(std::string(record::kSourceMetaI18nKey)).if_object();
    ASSERT_NE(left, nullptr);
    // Three copies go in; Info removes red and Title removes title, so black is the one left.
    EXPECT_EQ(left->size(), 1u);
    EXPECT_TRUE(left->contains("black"));
    EXPECT_EQ(st.session.record.meta.red, "Đỏ");
    // One entry for each of the two edits: dropping a copy belongs to its edit and adds no undo
    // step of its own.
    EXPECT_EQ(st.session.undo.size(), 2u);
}

// At the root there is no parent to go to and no branch to delete. Prev gives Nothing, and
// DeleteBranch succeeds without touching the record, the undo stack or dirty.
TEST(RecordEditActions, NavigationAtTheEdges) {
    FakeRecordLibrary library;
    RecordScreenState st = fixture(true);
    st.session.current = root(st).id;
    // A full copy, so the comparison after DeleteBranch covers the whole record and not just the
    // child count.
    const record::CanonicalRecord before = st.session.record;
    EXPECT_EQ(apply_kifu_edit_action(st, library, act(KifuKind::Prev))->kind, Kind::Nothing);
    EXPECT_EQ(st.session.current, root(st).id);
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::DeleteBranch)));
    EXPECT_EQ(st.session.record, before);
    EXPECT_TRUE(st.session.undo.empty());
    EXPECT_FALSE(st.dirty);
    // The root has children 0 and 1, so 2 is the first index out of range: current stays put.
    // Index 1 then moves to b2e2.
    EXPECT_EQ(apply_kifu_edit_action(st, library, act(KifuKind::Next, std::size_t{2}))->kind, Kind::Nothing);
    EXPECT_EQ(st.session.current, root(st).id);
    EXPECT_EQ(apply_kifu_edit_action(st, library, act(KifuKind::Next, std::size_t{1}))->kind, Kind::Changed);
    EXPECT_EQ(st.session.current, variation(st));
}

TEST(RecordEditActions, DeleteBranchMakesTheParentCurrentAndUndoBringsItBack) {
    FakeRecordLibrary library;
    RecordScreenState st = fixture(true);
    // Taken before the deletion, since afterwards children[0] is the b2e2 branch. Undo must bring
    // the node back under this same id and make it current again.
    const record::NodeId gone = root(st).children[0].id;
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::DeleteBranch)));
    EXPECT_EQ(st.session.current, root(st).id);
    ASSERT_EQ(root(st).children.size(), 1u);
    EXPECT_TRUE(st.dirty);
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::UndoEdit)));
    EXPECT_EQ(root(st).children.size(), 2u);
    EXPECT_EQ(st.session.current, gone);
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::RedoEdit)));
    EXPECT_EQ(root(st).children.size(), 1u);
}

// A record marked tsb.paged holds a page of a larger tree, so a move to another node goes through
// the library. A Node action for the current node must answer Nothing without opening anything.
TEST(RecordEditActions, PagedRecordIsReadAgainOnlyWhenTheMoveLeavesTheNode) {
    FakeRecordLibrary library;
    RecordScreenState st = fixture(false);
    st.library_key = "k";
    st.session.record.meta.extra.insert_or_assign("tsb.paged", base::Json(true));
    library.page = st.session;
    EXPECT_EQ(apply_kifu_edit_action(st, library, act(KifuKind::Node, st.session.current))->kind, Kind::Nothing);
    EXPECT_EQ(library.opens, 0);
    EXPECT_EQ(apply_kifu_edit_action(st, library, act(KifuKind::First))->kind, Kind::Changed);
    // One move that leaves the node costs one open; the count was still 0 after the action that
    // stayed.
    EXPECT_EQ(library.opens, 1);
    EXPECT_EQ(st.session.current, root(st).id);
    // Next from the root would leave the node and so needs a read; the library's own text must
    // come back as the error.
    library.fail_open = "trang hỏng";
    auto failed = apply_kifu_edit_action(st, library, act(KifuKind::Next, std::size_t{0}));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "trang hỏng");
    // A read page cannot be composed.
    auto edit = apply_kifu_edit_action(st, library, act(KifuKind::SetEdit, true));
    ASSERT_FALSE(edit);
    EXPECT_EQ(edit.error(), kPagedNoCompose);
    EXPECT_FALSE(st.compose);
}

// ---- the set-up board ----

TEST(RecordEditActions, SetupClearOnAnEmptyBoardPushesNothing) {
    // Clearing ten empty ranks alters nothing, so no snapshot may be pushed and changed stays
    // false. Otherwise Back would warn about a change that was not made.
    FakeRecordLibrary library;
    RecordScreenState st = fixture(true);
    st.setup = *world::setup_board_from_fen("9/9/9/9/9/9/9/9/9/9 w", {});
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::SetupClear)));
    EXPECT_TRUE(st.setup->history.empty());
    EXPECT_FALSE(st.setup->changed);
}

// Traces the history size: two toggles give 2, Clear 3, Undo and Redo lead back to 3, and
// SetupStandard makes 4. A snapshot holds the arrangement before the action, and it is skipped
// when it equals the top of the stack.
TEST(RecordEditActions, SetupSnapshotsUndoAndRedo) {
    FakeRecordLibrary library;
    RecordScreenState st = fixture(true);
    open_setup(st);
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::SetupToggleSide)));
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::SetupToggleSide)));
    EXPECT_EQ(st.setup->history.size(), 2u);  // red then black: they differ
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::SetupClear)));
    // setup_status is refreshed by the actions themselves, so the piece count can be read right
    // after a call without sync_kifu_setup_view.
    EXPECT_EQ(st.setup_status->pieces_on_board, 0);
    EXPECT_EQ(st.setup->history.size(), 3u);
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::SetupUndo)));
    EXPECT_EQ(st.setup_status->pieces_on_board, 32);
    EXPECT_TRUE(st.setup_status->can_redo);
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::SetupRedo)));
    EXPECT_EQ(st.setup_status->pieces_on_board, 0);
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::SetupStandard)));
    EXPECT_EQ(world::setup_board_fen(*st.setup), world::setup_board_fen(*world::setup_board_from_fen(kStartFen, {})));
    EXPECT_EQ(st.setup->history.size(), 4u);
    // On a board already at the standard start the arrangement then equals the stack's top:
    // the second press pushes nothing.
    open_setup(st);
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::SetupStandard)));
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::SetupStandard)));
    // From a new board the first press pushes the start arrangement (0 to 1) although the board
    // looks the same after it; the second finds that arrangement on top and stays at 1.
    EXPECT_EQ(st.setup->history.size(), 1u);
}

// sync_kifu_setup_view copies the board's state to st.ui.setup, where the screen reads it. It has
// to run again after a change: the view is empty with no board, filled while one is open, and
// empty again after the cancel and another sync.
TEST(RecordEditActions, TheScreenSeesTheSetUpBoardsStatus) {
    FakeRecordLibrary library;
    RecordScreenState st = fixture(true);
    sync_kifu_setup_view(st);
    EXPECT_FALSE(st.ui.setup);
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::SetupEnter)));
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::SetupToggleSide)));
    st.setup->drag_state = 0;  // a piece in the hand
    sync_kifu_setup_view(st);
    // Must be an ASSERT, since the next line dereferences the view.
    ASSERT_TRUE(st.ui.setup);
    EXPECT_EQ(*st.ui.setup, (screens::KifuSetupView{{}, 32, false, true, false, true}));
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::SetupCancel)));
    sync_kifu_setup_view(st);
    EXPECT_FALSE(st.ui.setup);
}

// An empty board has no generals and cannot be a start position. SetupDone then answers Nothing,
// not an error: the board stays open with its problems listed, the first one becomes the notice,
// and the record is untouched, so dirty stays false.
TEST(RecordEditActions, SetupDoneWithProblemsStaysOpen) {
    FakeRecordLibrary library;
    RecordScreenState st = fixture(true);
    open_setup(st);
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::SetupClear)));
    auto got = apply_kifu_edit_action(st, library, act(KifuKind::SetupDone));
    EXPECT_EQ(got->kind, Kind::Nothing);
    ASSERT_TRUE(st.setup);
    EXPECT_TRUE(st.setup->changed);
    ASSERT_FALSE(st.setup->problems.empty());
    EXPECT_EQ(st.notice, world::setup_error_text(st.setup->problems.front()));
    EXPECT_EQ(st.setup_status->messages.size(), st.setup->problems.size());
    EXPECT_FALSE(st.dirty);
    // Save refuses while the set-up changes are pending.
    auto save = apply_kifu_edit_action(st, library, act(KifuKind::Save));
    // The refusal comes before the library is called, as the save count of 0 shows.
    ASSERT_FALSE(save);
    EXPECT_EQ(save.error(), kSetupPendingSave);
    EXPECT_EQ(library.saves, 0);
}

// Accepting the board closes it and replaces start_fen. The old moves belonged to the old
// position, so the root loses its children and the record becomes dirty.
TEST(RecordEditActions, SetupDonePutsTheNewStartPosition) {
    FakeRecordLibrary library;
    RecordScreenState st = fixture(true);
    open_setup(st);
    ASSERT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::SetupPasteFen, std::string(kLoneGenerals))));
    EXPECT_EQ(apply_kifu_edit_action(st, library, act(KifuKind::SetupDone))->kind, Kind::Changed);
    EXPECT_FALSE(st.setup);
    EXPECT_TRUE(st.dirty);
    EXPECT_EQ(st.session.record.start_fen, "4k4/9/9/9/9/9/9/9/9/3K5 w");
    EXPECT_TRUE(root(st).children.empty());
}

// ---- saving and exporting ----

TEST(RecordEditActions, FirstSaveWithoutFolderStoresTheKey) {
    // The library hands out the key on the first save. It must be kept in the state so that a
    // later save updates that game; with no target folder, no move or commit follows.
    FakeRecordLibrary library;
    RecordScreenState st = fixture(true);
    st.dirty = true;
    EXPECT_EQ(apply_kifu_edit_action(st, library, act(KifuKind::Save))->kind, Kind::Nothing);
    EXPECT_EQ(st.library_key, library.next_key);
    EXPECT_FALSE(st.dirty);
    EXPECT_EQ(st.notice, std::string(kSavedNotice));
    EXPECT_EQ(library.moves, 0);
    EXPECT_EQ(library.commits, 0);
}

// The folder is checked before the game is stored: a missing entry and one made with true both
// give kTargetFolderGone with no save counted. With a usable folder, the save is followed by one
// move and one commit.
TEST(RecordEditActions, SaveIntoAFolder) {
    RecordScreenState st = fixture(true);
    st.dirty = true;
    st.target_folder = 7;
    FakeRecordLibrary library;
    auto missing = apply_kifu_edit_action(st, library, act(KifuKind::Save));
    EXPECT_EQ(missing.error(), kTargetFolderGone);
    library.folders[7] = {true};
    EXPECT_EQ(apply_kifu_edit_action(st, library, act(KifuKind::Save)).error(), kTargetFolderGone);
    EXPECT_EQ(library.saves, 0);
    library.folders[7] = {false};
    EXPECT_EQ(apply_kifu_edit_action(st, library, act(KifuKind::Save))->kind, Kind::Nothing);
    EXPECT_EQ(library.moves, 1);
    EXPECT_EQ(library.commits, 1);
    // Folder 0 counts as none.
    st.target_folder = 0;
    EXPECT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::Save)));
    // Still 1 from the save before: this one stored the game without moving it.
    EXPECT_EQ(library.moves, 1);
}

// The game is stored before the folder move: a failed move or commit must still remember
// the key, or the retry stores a second copy (or is refused as a duplicate).
TEST(RecordEditActions, FailedFolderMoveAfterStoringKeepsTheKey) {
    // The move and the commit are failed in turn, since either can break after the game is already
    // stored.
    for (bool fail_commit : {false, true}) {
        SCOPED_TRACE(fail_commit ? "commit" : "move");
        RecordScreenState st = fixture(true);
        st.dirty = true;
        st.target_folder = 3;
        FakeRecordLibrary library;
        library.folders[3] = {false};
        (fail_commit ? library.fail_commit : library.fail_move) = "đĩa đầy";
        auto got = apply_kifu_edit_action(st, library, act(KifuKind::Save));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), "đĩa đầy");
        EXPECT_EQ(st.library_key, library.next_key);
        // The save did not finish, so the record still counts as unsaved and no saved notice
        // appears, even though the key is already set.
        EXPECT_TRUE(st.dirty);
        EXPECT_FALSE(st.notice);
        library.fail_move.reset();
        library.fail_commit.reset();
        EXPECT_TRUE(apply_kifu_edit_action(st, library, act(KifuKind::Save)));
        // The retry passes the remembered key, so it writes over the stored game and the library
        // still holds one.
        EXPECT_EQ(library.saved_with_keys.back(), library.next_key);
        EXPECT_EQ(library.games.size(), 1u);
        EXPECT_FALSE(st.dirty);
    }
}

// Moving into a folder needs a game id parsed from the key. A key that cannot be read as one gives
// kBadGameKey before any move is tried.
TEST(RecordEditActions, SaveWithAKeyThatIsNoGameId) {
    RecordScreenState st = fixture(true);
    st.target_folder = 3;
    FakeRecordLibrary library;
    library.folders[3] = {false};
    library.next_key = "khong-phai-uuid";
    EXPECT_EQ(apply_kifu_edit_action(st, library, act(KifuKind::Save)).error(), kBadGameKey);
    EXPECT_EQ(library.moves, 0);
}

// Covers where the exported data comes from: the session for a complete record, the library for a
// paged one, since the session then lacks part of the tree.
TEST(RecordEditActions, ExportFormatsAndPagedRecords) {
    FakeRecordLibrary library;
    RecordScreenState st = fixture(false);
    const std::array<std::pair<screens::ExportFormat, std::string_view>, 4> formats{{
        {screens::ExportFormat::Tsm, "tsm"},
        {screens::ExportFormat::Pgn, "pgn"},
        {screens::ExportFormat::Xqf, "xqf"},
        {screens::ExportFormat::Cbl, "cbl"},
    }};
    for (const auto& [format, extension] : formats) {
        auto got = apply_kifu_edit_action(st, library, act(KifuKind::Export, format));
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got->kind, Kind::Export);
        EXPECT_EQ(got->extension, extension);
        EXPECT_FALSE(got->data.empty());
    }
    EXPECT_EQ(library.exports, 0);  // never saved: the session's record
    // A writer's refusal reads as the interface's sentence, not the writer's English.
    RecordScreenState black_first = fixture(false);
    black_first.session.record.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR b - - 0 1";
    // The refusal concerns Black to move in a record without moves, so the fixture's two branches
    // have to go.
    black_first.session.record.root.children.clear();
    EXPECT_EQ(apply_kifu_edit_action(black_first, library, act(KifuKind::Export, screens::ExportFormat::Xqf)).error(),
              "Tệp XQF không giữ được lượt Đen đi trước khi ván chưa có nước nào; hãy lưu thành tệp TSM.");
    auto tsm = apply_kifu_edit_action(st, library, act(KifuKind::Export, screens::ExportFormat::Tsm));
    EXPECT_NE(tsm->data.find("h2e2"), std::string::npos);

    // Marked as paged but without a library key, the record has no source for its whole tree, and
    // the export is refused.
    st.session.record.meta.extra.insert_or_assign("tsb.paged", base::Json(true));
    EXPECT_EQ(apply_kifu_edit_action(st, library, act(KifuKind::Export, screens::ExportFormat::Tsm)).error(),
              kWholeTreeMissing);
    st.library_key = "k";
    library.games["k"] = fixture(false).session;
    auto whole = apply_kifu_edit_action(st, library, act(KifuKind::Export, screens::ExportFormat::Tsm));
    ASSERT_TRUE(whole);
    // The game put in the library has no marker while the session does, so its absence from the
    // data shows that the library's copy was written.
    EXPECT_EQ(whole->data.find("tsb.paged"), std::string::npos);
    // A failure to read the whole game reaches the caller with the library's own text.
    library.fail_export = "không đọc được kho";
    EXPECT_EQ(apply_kifu_edit_action(st, library, act(KifuKind::Export, screens::ExportFormat::Tsm)).error(),
              "không đọc được kho");
}

}  // namespace
}  // namespace velqa::shell
