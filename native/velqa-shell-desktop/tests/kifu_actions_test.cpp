/*
 * Feeds KifuAction values to handle_kifu_action and apply_kifu_actions and checks both results:
 * the screen state they change and the shell services they call. Recorder plays the shell by
 * turning the services into counters, lists and stored values, while FakeRecordLibrary takes the
 * saves. Within a test the actions share one state, so a later check can rest on what an earlier
 * action left behind. The last test covers whole action lists, where a refused save must stop what
 * follows it.
 */
#include "velqa-shell-desktop/record/kifu_actions.hpp"

#include <gtest/gtest.h>

#include "velqa-shell-desktop/tests/fake_record_library.hpp"

namespace velqa::shell {
namespace {

using screens::KifuAction;
using screens::KifuKind;
using testing::FakeRecordLibrary;

// The payload's type must be the one the action kind expects, so callers spell out std::string or
// std::vector<std::string>; kinds without data keep monostate.
KifuAction act(KifuKind k, KifuAction::Payload p = std::monostate{}) { return {k, std::move(p)}; }

struct Recorder {
    std::vector<std::string> log;
    int rebuilds = 0, leaves = 0, cache_clears = 0, saves_seen = 0;
    std::vector<KifuKind> before_node;
    std::vector<KifuKind> others;
    // Shared by both clipboard services, so a copy replaces the text the next paste reads; nullopt
    // plays a clipboard without text.
    std::optional<std::string> clipboard;
    // Written files end up here and not on disk, so the folder given by ask_save_path need not
    // exist.
    std::map<std::filesystem::path, std::string> files;
    std::vector<std::pair<std::string, std::string>> dialogs;
    // While this is set, write_file fails with its text and leaves files unchanged; it stays in
    // force until a test resets it.
    std::optional<std::string> write_error;

    // The callbacks capture this, so the Recorder must outlive the returned services and must not
    // move; the tests declare it first for that reason.
    KifuServices services() {
        KifuServices s;
        s.log = [this](const std::string& l) { log.push_back(l); };
        s.rebuild_board = [this](RecordScreenState&) { ++rebuilds; };
        s.leave = [this] { ++leaves; };
        s.clear_book_cache = [this] { ++cache_clears; };
        s.other = [this](const KifuAction& a) { others.push_back(a.kind); };
        s.after_save = [this] { ++saves_seen; };
        s.lesson_node = [this](const KifuAction& a) { before_node.push_back(a.kind); };
        s.read_clipboard = [this] { return clipboard; };
        s.write_clipboard = [this](const std::string& t) { clipboard = t; };
        // Never answers like a cancelled dialog. The proposed name is joined to a fixed folder:
        // "ky-pho.xqf" gives /tmp/out/ky-pho.xqf, the path the export notice is compared with.
        s.ask_save_path = [this](std::string_view title,
                                 std::string_view name) -> std::optional<std::filesystem::path> {
            dialogs.emplace_back(title, name);
            return std::filesystem::path("/tmp/out") / std::string(name);
        };
        s.write_file = [this](const std::filesystem::path& p,
                              std::string_view bytes) -> std::expected<void, std::string> {
            if (write_error) return std::unexpected(*write_error);
            files[p] = std::string(bytes);
            return {};
        };
        return s;
    }
};

RecordScreenState composed_game() {
    RecordScreenState st;
    st.session = record::new_session(record::SessionSettings{}, 5);
    EXPECT_TRUE(record::session_play_move(st.session, "h2e2", std::nullopt));
    // Drops the history of the setup move, so a test starts with one move in the record and
    // nothing to undo.
    st.session.undo.clear();
    st.compose = true;
    return st;
}

TEST(KifuActions, OutcomesReachTheShell) {
    Recorder r;
    KifuServices s = r.services();
    FakeRecordLibrary library;
    RecordScreenState st = composed_game();
    EXPECT_TRUE(handle_kifu_action(st, library, s, act(KifuKind::First)));
    EXPECT_EQ(r.rebuilds, 1);
    EXPECT_TRUE(handle_kifu_action(st, library, s, act(KifuKind::Practice)));
    EXPECT_EQ(r.others, std::vector<KifuKind>{KifuKind::Practice});
    EXPECT_TRUE(handle_kifu_action(st, library, s, act(KifuKind::Save)));
    EXPECT_EQ(r.log.back(), "[kifu] đã lưu → khóa " + library.next_key);
    EXPECT_EQ(r.cache_clears, 1);
    EXPECT_EQ(r.saves_seen, 1);  // the learn index is tried again after a save
    // A node is shown to the lesson before the record navigates to it.
    EXPECT_TRUE(handle_kifu_action(st, library, s, act(KifuKind::Node, st.session.record.root.id)));
    EXPECT_EQ(r.before_node, std::vector<KifuKind>{KifuKind::Node});
    EXPECT_EQ(st.session.current, st.session.record.root.id);
    EXPECT_TRUE(handle_kifu_action(st, library, s, act(KifuKind::Export, screens::ExportFormat::Xqf)));
    ASSERT_EQ(r.dialogs.size(), 1u);
    EXPECT_EQ(r.dialogs[0], (std::pair<std::string, std::string>{"Xuất kỳ phổ", "ky-pho.xqf"}));
    EXPECT_EQ(st.notice, "Đã xuất → /tmp/out/ky-pho.xqf");
    r.write_error = "hết chỗ";
    EXPECT_TRUE(handle_kifu_action(st, library, s, act(KifuKind::Export, screens::ExportFormat::Tsm)));
    EXPECT_EQ(st.notice, "Không xuất được kỳ phổ: hết chỗ");
    // A single Back is expected to leave, since nothing was edited after the Save above.
    EXPECT_TRUE(handle_kifu_action(st, library, s, act(KifuKind::Back)));
    EXPECT_EQ(r.leaves, 1);
}

TEST(KifuActions, SetUpFenThroughTheClipboard) {
    Recorder r;
    KifuServices s = r.services();
    FakeRecordLibrary library;
    RecordScreenState st = composed_game();
    ASSERT_TRUE(handle_kifu_action(st, library, s, act(KifuKind::SetupEnter)));
    // The FEN sits inside a sentence, so the paste has to pick it out; the copy below must then
    // yield just the board and the side to move.
    r.clipboard = "xem thế này: 4k4/9/9/9/9/9/9/9/9/3K5 w nhé";
    ASSERT_TRUE(handle_kifu_action(st, library, s, act(KifuKind::SetupPasteFen, std::string())));
    EXPECT_EQ(st.notice, std::string(kPastedFenNotice));
    ASSERT_TRUE(handle_kifu_action(st, library, s, act(KifuKind::SetupCopyFen)));
    EXPECT_EQ(r.clipboard, "4k4/9/9/9/9/9/9/9/9/3K5 w");
    EXPECT_EQ(st.notice, "Đã chép FEN: 4k4/9/9/9/9/9/9/9/9/3K5 w");
    r.clipboard.reset();
    // A paste without clipboard text still returns true; the failure shows in the notice.
    ASSERT_TRUE(handle_kifu_action(st, library, s, act(KifuKind::SetupPasteFen, std::string())));
    EXPECT_TRUE(st.notice->starts_with(kPasteFenFailedPrefix));
}

// The start-position dialog sends its text unchecked; the shell refuses a bad one.
TEST(KifuActions, InvalidStartFenChangesNothingAndShowsTheMessage) {
    Recorder r;
    KifuServices s = r.services();
    FakeRecordLibrary library;
    RecordScreenState st = composed_game();
    // Copied by value before the call, so the comparison afterwards covers the whole record and
    // not just its start position.
    const record::CanonicalRecord before = st.session.record;
    // The text holds one rank where a board has ten, so it cannot describe a position.
    EXPECT_FALSE(handle_kifu_action(st, library, s, act(KifuKind::SetFen, std::string("rnbakabnr w"))));
    EXPECT_EQ(st.session.record, before);
    EXPECT_FALSE(st.dirty);
    ASSERT_TRUE(st.notice);
    EXPECT_EQ(r.log.back(), "[kifu] lỗi: " + *st.notice);
    EXPECT_EQ(r.rebuilds, 0);
}

// "Lưu và rời đi" raises Annotate, Title, Tags, Save, Back. When the library refuses the
// save, Back must not run after the first warning or the edits are lost.
TEST(KifuActions, FailedSaveDropsTheRestOfTheFrame) {
    Recorder r;
    KifuServices s = r.services();
    FakeRecordLibrary library;
    library.fail_save = std::string(kLibraryNotOpen);
    RecordScreenState st = composed_game();
    const std::vector<KifuAction> save_and_leave{
        act(KifuKind::Annotate, std::string()), act(KifuKind::Title, st.session.record.meta.title),
        act(KifuKind::Tags, std::vector<std::string>{}), act(KifuKind::Save), act(KifuKind::Back)};
    // Earlier edits, then the warning: these equal edits do not re-arm it.
    st.back_armed = true;
    st.dirty = true;
    // The count includes the refused Save: Annotate, Title, Tags and Save make 4. With back_armed
    // set, a Back that still ran would leave at once and raise leaves to 1.
    EXPECT_EQ(apply_kifu_actions(st, library, s, save_and_leave), 4u);
    EXPECT_EQ(r.leaves, 0);
    EXPECT_EQ(r.saves_seen, 0);
    EXPECT_EQ(st.notice, std::string(kLibraryNotOpen));
    EXPECT_TRUE(st.dirty);
    library.fail_save.reset();
    // The same list runs again on the same state; Save now clears dirty, and Back is the fifth
    // action handled.
    EXPECT_EQ(apply_kifu_actions(st, library, s, save_and_leave), 5u);
    EXPECT_EQ(r.leaves, 1);
    EXPECT_FALSE(st.dirty);
    // Other failures do not stop the list.
    const std::vector<KifuAction> view_edits{act(KifuKind::Title, std::string("x")), act(KifuKind::First)};
    // With compose off the Title edit is the one meant to fail; the count of 2 shows that First
    // was still handled after it.
    st.compose = false;
    EXPECT_EQ(apply_kifu_actions(st, library, s, view_edits), 2u);
}

}  // namespace
}  // namespace velqa::shell
